// The real program with the default content that the build writes: pictures at fixed
// virtual times, the archive and the loose files, a missing file, the score after three
// passes, the music at the device, a soak of many passes, and runs under Xvfb.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame_check/reference_compare.h"
#include "tests/support/png_image.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tolvanne::test::buildDir;
using tolvanne::test::RgbaImage;
using tolvanne::test::TempDir;

// Reads the whole file as bytes into a string; a file that cannot be opened yields an empty
// string, so a missing capture reads as no output at all.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Same reading as readText, but into bytes; an unopened file gives an empty vector.
std::vector<std::uint8_t> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sanitizer options of this process with one more.
std::string withAsanOption(const std::string& option) {
  // Options are joined with ':', so the added one comes after the process's own; when ASAN_OPTIONS
  // is unset or empty, only the new option is passed.
  const char* current = std::getenv("ASAN_OPTIONS");
  return current && *current ? std::string(current) + ":" + option : option;
}

struct BenchRun {
  // Only WIFEXITED sets exitCode, so it also stays -1 when fork fails or when the child ends by
  // any signal, SIGTERM included if the program does not handle it.
  int exitCode = -1;  // -1: killed at the time limit
  // Filled from ru_maxrss of the reaped child, which Linux reports in kilobytes.
  long peakKilobytes = 0;
  std::string standardError;
};

// Runs the program to its end, like runProgram, and also reports its peak memory; with
// `stopWhen`, asks it to end (SIGTERM, which the platform turns into a close request)
// once that holds.
BenchRun runBench(const std::map<std::string, std::string>& extra, const fs::path& workingDir,
                  const std::function<bool()>& stopWhen = {}, int timeoutSeconds = 240) {
  TempDir outputs;
  const fs::path err = outputs.path() / "stderr";
  // The base environment; entries of `extra` with the same name replace these, for example
  // SDL_AUDIODRIVER=disk in the music test.
  std::map<std::string, std::string> environment = {
      {"SDL_VIDEODRIVER", "offscreen"}, {"SDL_AUDIODRIVER", "dummy"}, {"TOLVANNE_DIALOG", "ok"}};
  for (const auto& [name, value] : extra) environment[name] = value;
  const std::string program = (buildDir() / "tolvanne-bench").string();
  pid_t child = fork();
  if (child == 0) {
    // Standard error goes to a file in a folder of its own, so it can be read once the child is
    // reaped; standard input and output go to /dev/null.
    int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int nullFd = open("/dev/null", O_RDWR);
    dup2(nullFd, 0);
    dup2(nullFd, 1);
    dup2(errFd, 2);
    // 126 marks a failed chdir and 127 a failed exec, so neither can pass for the program's own
    // exit code 1.
    if (chdir(workingDir.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  BenchRun run;
  // fork failed: the result keeps exitCode -1 and an empty standard error.
  if (child < 0) return run;
  const auto start = std::chrono::steady_clock::now();
  bool asked = false;
  int status = 0;
  rusage usage{};
  for (;;) {
    // WNOHANG keeps the loop polling, so stopWhen and the time limit are checked every 20 ms;
    // wait4 fills `usage` only when it reaps the child.
    if (wait4(child, &status, WNOHANG, &usage) == child) {
      if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
      break;
    }
    // SIGTERM is sent at most once; after it the loop keeps waiting for the child to end by
    // itself, still bounded by the time limit.
    if (!asked && stopWhen && stopWhen()) {
      kill(child, SIGTERM);
      asked = true;
    }
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(timeoutSeconds)) {
      // After SIGKILL, a blocking wait4 reaps the child so that its usage is complete; its status
      // is not examined, so exitCode stays -1.
      kill(child, SIGKILL);
      wait4(child, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.peakKilobytes = usage.ru_maxrss;
  // Read only after the child has ended, so everything it wrote to standard error is in the file.
  run.standardError = readText(err);
  return run;
}

// A folder holding some of the loose content files (links to the build's).
void linkContent(const fs::path& dir, std::initializer_list<const char*> names) {
  for (const char* name : names) fs::create_symlink(buildDir() / "content" / name, dir / name);
}

// A small scene that still goes through every draw: a textured quad on a turning motion,
// a morph pair and a camera. Chunks are tag, size, payload, little-endian.
std::string chunk(const char* tag, const std::string& payload) {
  std::string out;
  // Tag bytes are written last to first, so "MESH" becomes H, S, E, M; then come four size bytes,
  // low byte first, then the payload. For example, chunk("SFNO", u32(0)) is 12 bytes.
  for (int i = 3; i >= 0; --i) out.push_back(tag[i]);
  std::uint32_t size = static_cast<std::uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(size >> (8 * i)));
  return out + payload;
}
std::string u32(std::uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}
// The low two bytes of the little-endian u32, so the value is stored as a little-endian 16-bit
// number.
std::string u16(std::uint16_t v) { return u32(v).substr(0, 2); }
// The float's raw bit pattern, written little-endian like any u32.
std::string f32(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return u32(bits);
}
// Each corner writes 20 floats (80 bytes): x, y and z, then 0, 0, -1, the colour 1, 0.8, 0.6, 1,
// texture coordinates that map corner (-1, 1) to (0, 0) and (1, -1) to (1, 1), then eight fixed
// values.
std::string quadMesh(float z) {
  std::string vertices;
  const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
  for (const auto& c : corners) {
    for (float v :
         {c[0],           c[1],           z,    0.0f, 0.0f, -1.0f, 1.0f, 0.8f, 0.6f, 1.0f,
          (c[0] + 1) / 2, (1 - c[1]) / 2, 0.0f, 0.0f, 0.0f, 0.0f,  1.0f, 0.0f, 0.0f, 0.0f}) {
      vertices += f32(v);
    }
  }
  // Two triangles, 0-1-2 and 0-2-3, over the four corners in order; POLN 2 and VTXN 4 below match
  // these counts.
  std::string indices = u16(0) + u16(1) + u16(2) + u16(0) + u16(2) + u16(3);
  return chunk("MESH", chunk("VTXN", u32(4)) + chunk("VTEX", vertices) + chunk("POLN", u32(2)) +
                           chunk("POLY", indices) + chunk("SFNO", u32(0)));
}
std::string lightScene() {
  std::string texels;
  // Sixteen texels of four bytes each, matching the 4 x 4 given in SIZE.
  for (int i = 0; i < 16; ++i) texels += std::string("\x40\xA0\xF0\xFF", 4);
  std::string surface =
      chunk("SURF", chunk("STYP", u32(1)) + chunk("BLDM", u32(0)) +
                        chunk("DIFF", f32(1) + f32(1) + f32(1) + f32(1)) + chunk("EMSV", f32(1)) +
                        chunk("TEX ", chunk("SIZE", u32(4) + u32(4)) + chunk("TEX ", texels)));
  // Two keys, each made of a float value, a u32 time, a u16 3 and 24 zero bytes: 0 at time 0, and
  // 2π (one full turn) at 4000.
  std::string keys = f32(0) + u32(0) + u16(3) + std::string(24, '\0') + f32(6.2831853f) +
                     u32(4000) + u16(3) + std::string(24, '\0');
  std::string spin = chunk("ROTZ", chunk("KEYN", u32(2)) + chunk("KEY ", keys) +
                                       chunk("PER ", u32(1)) + chunk("POST", u32(4)));
  std::string cameraMotion = chunk(
      "MOTI", chunk("TRSZ", chunk("KEYN", u32(1)) +
                                chunk("KEY ", f32(-3) + u32(0) + u16(0) + std::string(24, '\0')) +
                                chunk("PER ", u32(1)) + chunk("POST", u32(1))));
  std::string layers;
  // 32 layers; LMNO is 0 on layers 0 and 30 and 0xFFFF on all others, and only layers 0, 30 and 31
  // get a mesh, the last one at z -0.5.
  for (int i = 0; i < 32; ++i) {
    std::string body = chunk("LMNO", u16(i == 0 || i == 30 ? 0 : 0xFFFF)) + chunk("LVSC", u16(0));
    if (i == 0 || i >= 30) body = chunk("MESN", u32(1)) + quadMesh(i == 31 ? -0.5f : 0.0f) + body;
    layers += chunk("LYER", body);
  }
  // Each count chunk comes before the chunks it counts and matches them: one camera, one surface,
  // two motions (the spin and the camera's), and 32 layers.
  std::string top = chunk("CAMN", u32(1)) +
                    chunk("CAM ", chunk("FOVY", f32(0.8f)) + chunk("MTNO", u32(1))) +
                    chunk("SRFN", u32(1)) + surface + chunk("MOTN", u32(2)) + chunk("MOTI", spin) +
                    cameraMotion + chunk("LYRN", u32(32)) + layers;
  // The outer "3DML" header is written as it stands, not reversed like chunk tags, and is followed
  // by the size of everything after it.
  return "3DML" + u32(static_cast<std::uint32_t>(top.size())) + top;
}

// The build's pictures and music with the small scene, as loose files.
void lightContent(const fs::path& dir) {
  // Only the scene is generated; the pictures and the music are links to the build's own files.
  linkContent(dir, {"BG.bmp", "Chip.bmp", "BGM.wav"});
  std::ofstream(dir / "Scene.lmf", std::ios::binary) << lightScene();
}

void expectLikeReference(const RgbaImage& frame, const std::string& name) {
  namespace check = tolvanne::framecheck;
  ASSERT_EQ(frame.width, check::kFrameWidth) << name;
  ASSERT_EQ(frame.height, check::kFrameHeight) << name;
  // References are looked up under TOLVANNE_SOURCE_DIR, or under the current folder when it is
  // unset.
  const fs::path source =
      std::getenv("TOLVANNE_SOURCE_DIR") ? std::getenv("TOLVANNE_SOURCE_DIR") : ".";
  const fs::path reference = source / "tests" / "e2e" / "reference" / (name + ".png");
  // With TOLVANNE_WRITE_REFERENCES set, the reduced frame overwrites the reference and nothing is
  // compared, so every caller passes whatever was drawn.
  if (std::getenv("TOLVANNE_WRITE_REFERENCES")) {
    tolvanne::test::writePng(reference, check::reduceFrame(frame));
    return;
  }
  RgbaImage expected = tolvanne::test::readImage(reference);
  // The stored reference has the reduced width, while the comparison takes the full-size frame.
  ASSERT_EQ(expected.width, check::kReducedWidth) << reference;
  check::ReferenceComparison result = check::compareWithReference(frame, expected);
  // Neither black nor one colour.
  EXPECT_GT(result.meanLuma, check::kMinMeanLuma) << name;
  EXPECT_GT(result.lumaDeviation, check::kMinLumaDeviation) << name;
  EXPECT_LT(result.meanDifference, check::kMaxMeanDifference)
      << name << " differs from " << reference;
  EXPECT_LT(result.farPixels, result.farPixelLimit) << name << " differs from " << reference;
  // The separate expectations above give a message for each measure; matches() is the overall
  // verdict.
  EXPECT_TRUE(result.matches()) << name;
}

// Frames 2, 3 and 4 at 8 375 ms a frame: 8.4 s, 16.8 s and 25.1 s into the first pass.
const std::map<std::string, std::string> kFixedTimes = {{"TOLVANNE_CLOCK_STEP_MS", "8375"},
                                                        {"TOLVANNE_ESCAPE_AFTER_FRAMES", "4"},
                                                        {"TOLVANNE_CAPTURE_FRAMES", "2,3,4"}};

void expectFixedTimeFrames(const fs::path& workingDir,
                           const std::map<std::string, std::string>& extra = {}) {
  TempDir capture;
  // `extra` is applied last, so it can override both kFixedTimes and the capture folder; kVulkan
  // adds TOLVANNE_API through it.
  std::map<std::string, std::string> env = kFixedTimes;
  env["TOLVANNE_CAPTURE"] = capture.path().string();
  for (const auto& [name, value] : extra) env[name] = value;
  BenchRun run = runBench(env, workingDir);
  // 1 is the exit code each run here expects when it ends normally, whether by escape after its
  // last frame or by a close request.
  EXPECT_EQ(run.exitCode, 1) << run.standardError;
  EXPECT_EQ(run.standardError.find("Error!!"), std::string::npos) << run.standardError;
  EXPECT_EQ(run.standardError.find("vulkan validation"), std::string::npos) << run.standardError;
  for (int frame : {2, 3, 4}) {
    char name[32];
    // The frame number is written in six digits: frame 3 is frame-000003.png.
    std::snprintf(name, sizeof name, "frame-%06d.png", frame);
    expectLikeReference(tolvanne::test::readImage(capture.path() / name),
                        "default-scene-" + std::to_string(frame));
  }
}

TEST(DefaultContentRun, FramesAtFixedTimesMatchTheReferencesFromTheArchiveAlone) {
  // The build's data folder holds the archive and nothing else.
  expectFixedTimeFrames(buildDir() / "data");
}

// The Vulkan backend (lavapipe here), its validation layer on, draws the same frames.
const std::map<std::string, std::string> kVulkan = {{"TOLVANNE_API", "vulkan"},
                                                    {"TOLVANNE_VK_VALIDATION", "1"}};

TEST(DefaultContentRun, OnVulkanTheFramesMatchTheSameReferences) {
  expectFixedTimeFrames(buildDir() / "data", kVulkan);
}

TEST(DefaultContentRun, OnVulkanWithoutADriverStartUpFailsInOneLine) {
  std::map<std::string, std::string> env = kVulkan;
  // Pointing the loader at a driver list that does not exist leaves no driver; validation is
  // dropped so that standard error holds only the two lines checked below.
  env["VK_ICD_FILENAMES"] = "/nonexistent/no_driver.json";
  env.erase("TOLVANNE_VK_VALIDATION");
  BenchRun run = runBench(env, buildDir() / "data");
  EXPECT_EQ(run.exitCode, 1) << run.standardError;
  // The whole of standard error is compared, so any extra line fails the test.
  EXPECT_EQ(run.standardError,
            "d3d9: Vulkan: no Vulkan instance: VK_ERROR_INCOMPATIBLE_DRIVER (no Vulkan driver is "
            "installed)\nError!!: 初期化に失敗しました\n");
}

TEST(DefaultContentRun, AnApiOtherThanGlOrVulkanFailsStartUp) {
  BenchRun run = runBench({{"TOLVANNE_API", "d3d12"}}, buildDir() / "data");
  EXPECT_EQ(run.exitCode, 1) << run.standardError;
  EXPECT_EQ(run.standardError,
            "video: TOLVANNE_API=d3d12 is neither gl nor vulkan\nError!!: 初期化に失敗しました\n");
}

TEST(DefaultContentRun, LooseFilesAloneDrawTheSameFrames) {
  TempDir dir;
  linkContent(dir.path(), {"Scene.lmf", "BG.bmp", "Chip.bmp", "BGM.wav"});
  expectFixedTimeFrames(dir.path());
}

TEST(DefaultContentRun, WithoutChipAnywhereStartUpFailsNamingIt) {
  TempDir dir;
  linkContent(dir.path(), {"Scene.lmf", "BG.bmp", "BGM.wav"});
  BenchRun run = runBench({}, dir.path());
  EXPECT_EQ(run.exitCode, 1);
  const std::string named = "Error!!: ファイルのオープンに失敗しました \"Chip.bmp\"\n";
  const std::string failed = "Error!!: 初期化に失敗しました\n";
  std::size_t first = run.standardError.find(named);
  ASSERT_NE(first, std::string::npos) << run.standardError;
  // The start-up failure is searched for only after the named file, so the two must appear in this
  // order.
  EXPECT_NE(run.standardError.find(failed, first + named.size()), std::string::npos)
      << run.standardError;
  EXPECT_EQ(run.standardError.find("Sanitizer"), std::string::npos) << run.standardError;
}

// The digits of an overlay row, read by matching each place against the sheet's cells.
std::string readRow(const RgbaImage& frame, const std::vector<std::uint8_t>& chip, int y) {
  // In the sheet, bytes 4 and 5 hold the low 16 bits of its width, and pixels start at byte 12,
  // four bytes each, stored blue, green, red: the sum pairs the frame's red with t[2].
  const int sheetWidth = static_cast<int>(chip[4] | (chip[5] << 8));
  std::string digits;
  // Six places from left to right, 14 pixels apart: the leftmost starts at x 706 and the rightmost
  // at 776, each a 14 x 18 box starting at row y.
  for (int pos = 5; pos >= 0; --pos) {
    const int x = 776 - 14 * pos;
    int best = -1;
    double bestDifference = 1e9;
    for (int d = 0; d < 10; ++d) {
      double difference = 0;
      for (int dy = 0; dy < 18; ++dy) {
        for (int dx = 0; dx < 14; ++dx) {
          // Digit d's cell in the sheet starts at x 91 + 14d and covers rows 172 to 189.
          const std::uint8_t* t =
              &chip[12 + (static_cast<std::size_t>(172 + dy) * sheetWidth + 91 + 14 * d + dx) * 4];
          const std::uint8_t* p = frame.at(x + dx, y + dy);
          difference += std::abs(p[0] - t[2]) + std::abs(p[1] - t[1]) + std::abs(p[2] - t[0]);
        }
      }
      if (difference < bestDifference) {
        bestDifference = difference;
        best = d;
      }
    }
    // An empty place shows the picture behind it, nothing like a cell.
    if (bestDifference / (14 * 18 * 3) < 6.0) digits += static_cast<char>('0' + best);
  }
  return digits;
}

// Built with AddressSanitizer: the sanitizers change nothing that this run looks at, and
// it is the longest of the suite.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// __SANITIZE_ADDRESS__ is defined by GCC and __has_feature is tested for Clang; either one marks
// the build as sanitized.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

TEST(DefaultContentRun, ThreePassesAt20MsReadTheirScoreInTheOverlay) {
  // A pass is 1 676 frames at 20 ms; frame 52 of the fourth pass is past its fade-in.
  // Over five thousand frames: without anti-aliasing, and once per CI run (not again in
  // the sanitizer build).
  if (kSanitized) GTEST_SKIP() << "runs in the build without sanitizers";
  TempDir dir;
  lightContent(dir.path());
  // 3 × 1 676 + 52 = 5 080: escape and capture fall on the same frame, so the captured frame is
  // the last one drawn.
  const int frame = 3 * 1676 + 52;
  BenchRun run = runBench({{"TOLVANNE_CLOCK_STEP_MS", "20"},
                           {"TOLVANNE_DIALOG_CHOOSE", "aa-off"},
                           {"TOLVANNE_ESCAPE_AFTER_FRAMES", std::to_string(frame)},
                           {"TOLVANNE_CAPTURE", dir.path().string()},
                           {"TOLVANNE_CAPTURE_FRAMES", std::to_string(frame)}},
                          dir.path(), {}, 900);
  EXPECT_EQ(run.exitCode, 1) << run.standardError;
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06d.png", frame);
  RgbaImage shot = tolvanne::test::readImage(dir.path() / name);
  ASSERT_EQ(shot.width, 800);
  std::vector<std::uint8_t> chip = readBytes(buildDir() / "content" / "Chip.bmp");
  // The overlay rows start at y 11, 31 and 51, 20 pixels apart.
  EXPECT_EQ(readRow(shot, chip, 11), "155");  // 52 frames
  EXPECT_EQ(readRow(shot, chip, 31), "5002");
  EXPECT_EQ(readRow(shot, chip, 51), "5002");
}

TEST(DefaultContentRun, MusicReachesTheDeviceAtTheMasterVolume) {
  // SDL's disk driver writes the mixed output: 32-bit float stereo at 44 100 Hz.
  TempDir dir;
  linkContent(dir.path(), {"Scene.lmf", "BG.bmp", "Chip.bmp"});
  const fs::path music = buildDir() / "content" / "BGM.wav";
  fs::create_symlink(music, dir.path() / "BGM.wav");
  const fs::path out = dir.path() / "output.raw";
  // Eight bytes per stereo frame (two 4-byte floats): 44 100 × 8 × 3 = 1 058 400 bytes.
  const std::uintmax_t wanted = 44100 * 8 * 3;  // three seconds
  BenchRun run =
      runBench({{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", out.string()}}, dir.path(), [&] {
        std::error_code ignored;
        return fs::exists(out) && fs::file_size(out, ignored) >= wanted;
      });
  EXPECT_EQ(run.exitCode, 1) << run.standardError;
  std::vector<std::uint8_t> raw = readBytes(out);
  ASSERT_GE(raw.size(), wanted);
  std::vector<float> output(raw.size() / 4);
  // The raw bytes are taken as floats in host byte order.
  std::memcpy(output.data(), raw.data(), output.size() * 4);
  std::size_t start = 0;
  while (start < output.size() && std::fabs(output[start]) < 1e-4f) ++start;
  // Leading samples below 1e-4 are skipped; clearing the low bit rounds the start down to an even
  // index, so it lands on a left sample and output pairs line up with the WAV's frames.
  start &= ~std::size_t(1);
  // Compares at most two seconds of output, and the assertion below needs more than one.
  const std::size_t frames = std::min<std::size_t>((output.size() - start) / 2, 44100 * 2);
  ASSERT_GT(frames, 44100u) << "less than a second of sound";

  std::vector<std::uint8_t> wav = readBytes(music);
  // After the 12-byte RIFF header, each chunk is skipped by 8 bytes plus its little-endian size
  // until the "data" tag; the final += 8 then points at the first sample.
  std::size_t data = 12;
  while (data + 8 < wav.size() && std::memcmp(&wav[data], "data", 4) != 0) {
    data += 8 + (wav[data + 4] | (wav[data + 5] << 8) | (wav[data + 6] << 16) |
                 (std::size_t(wav[data + 7]) << 24));
  }
  data += 8;
  double played = 0, source = 0;
  // The first `frames` frames of the source, read as 16-bit stereo, are set against the output
  // from its first sound; energy is summed over both channels.
  for (std::size_t i = 0; i < frames * 2; ++i) {
    double s =
        static_cast<std::int16_t>(wav[data + 2 * i] | (wav[data + 2 * i + 1] << 8)) / 32768.0;
    source += s * s;
    played += double(output[start + i]) * output[start + i];
  }
  ASSERT_GT(played, 0.0) << "the output is silent";
  // -4 dB is an energy ratio of 10^-0.4 ≈ 0.398, which is an amplitude of about 0.631.
  const double decibels = 10.0 * std::log10(played / source);
  EXPECT_NEAR(decibels, -4.0, 0.5) << "master volume -400 is -4 dB";
}

TEST(DefaultContentRun, ManyPassesLeaveNoLeakAndNoGrowth) {
  // At 3 350 ms a frame a pass is 11 frames, both fades included. Under AddressSanitizer,
  // LeakSanitizer checks each exit; everywhere, thirty passes may not need more memory
  // than five.
  TempDir dir;
  lightContent(dir.path());
  // AddressSanitizer's quarantine holds freed memory back, which would read as growth.
  std::map<std::string, std::string> env = {
      {"TOLVANNE_CLOCK_STEP_MS", "3350"},
      {"TOLVANNE_DIALOG_CHOOSE", "aa-off"},
      {"ASAN_OPTIONS", withAsanOption("quarantine_size_mb=0")}};
  // 55 frames are five passes of 11, and 330 frames are thirty.
  env["TOLVANNE_ESCAPE_AFTER_FRAMES"] = "55";
  BenchRun shortRun = runBench(env, dir.path());
  env["TOLVANNE_ESCAPE_AFTER_FRAMES"] = "330";
  BenchRun longRun = runBench(env, dir.path());
  for (const BenchRun* run : {&shortRun, &longRun}) {
    EXPECT_EQ(run->exitCode, 1) << run->standardError;
    EXPECT_EQ(run->standardError.find("Sanitizer"), std::string::npos) << run->standardError;
  }
  // Both peaks are in KiB, so the growth allowed is under 8 MiB.
  EXPECT_LT(longRun.peakKilobytes - shortRun.peakKilobytes, 8 * 1024)
      << shortRun.peakKilobytes << " KiB after 5 passes, " << longRun.peakKilobytes
      << " KiB after 30";
}

// Under Xvfb: a real X server without a window manager. The X display's GL driver is
// unloaded when the display closes, before LeakSanitizer looks, so what it keeps for the
// process can neither be told from a leak nor suppressed: leaks are checked in the
// headless runs, which end through the same close request (SIGTERM becomes WM_CLOSE).
std::map<std::string, std::string> xvfbEnvironment(std::map<std::string, std::string> env) {
  // These settings replace whatever the caller passed for the same names.
  env["SDL_VIDEODRIVER"] = "x11";
  env["ASAN_OPTIONS"] = withAsanOption("detect_leaks=0");
  return env;
}
// Both tools must be present; otherwise each Xvfb test is skipped.
bool haveXvfb() { return fs::exists("/usr/bin/Xvfb") && fs::exists("/usr/bin/xdotool"); }

// Runs the command on an Xvfb server of its own (tests/support/run_on_xvfb.py).
tolvanne::test::ProgramResult runOnXvfb(const std::vector<std::string>& command,
                                        const std::map<std::string, std::string>& environment,
                                        const fs::path& workingDir) {
  // TOLVANNE_SOURCE_DIR must be set, because the wrapper's path is built from it.
  const fs::path wrapper =
      fs::path(std::getenv("TOLVANNE_SOURCE_DIR")) / "tests" / "support" / "run_on_xvfb.py";
  // The screen geometry is the wrapper's first argument, followed by the command to run.
  std::vector<std::string> args = {"800x600x24"};
  args.insert(args.end(), command.begin(), command.end());
  return tolvanne::test::runProgram(wrapper, args, xvfbEnvironment(environment), workingDir, 240);
}

TEST(DefaultContentXvfb, WindowCloseEndsTheRunAsEscDoes) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  TempDir capture;
  const fs::path script =
      fs::path(std::getenv("TOLVANNE_SOURCE_DIR")) / "tests" / "e2e" / "window_close_run.py";
  tolvanne::test::ProgramResult result =
      runOnXvfb({"python3", script.string(), (buildDir() / "tolvanne-bench").string(),
                 (buildDir() / "data").string(), capture.path().string()},
                {}, capture.path());
  // This is the script's own exit code; the program's result is checked through the line the
  // script prints.
  EXPECT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
  EXPECT_NE(result.standardOutput.find("closed after frames were drawn; exit 1"), std::string::npos)
      << result.standardOutput << result.standardError;
  EXPECT_EQ(result.standardError.find("Error!!"), std::string::npos) << result.standardError;
  EXPECT_EQ(result.standardError.find("Sanitizer"), std::string::npos) << result.standardError;
}

TEST(DefaultContentXvfb, OnVulkanTheWindowShowsTheFramesOfItsSwapchain) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  TempDir capture;
  std::map<std::string, std::string> env = {{"SDL_AUDIODRIVER", "dummy"},
                                            {"TOLVANNE_DIALOG", "ok"},
                                            {"TOLVANNE_CAPTURE", capture.path().string()}};
  // kFixedTimes and then kVulkan are copied over the base entries; a later entry with the same
  // name would replace an earlier one.
  for (const auto& [name, value] : kFixedTimes) env[name] = value;
  for (const auto& [name, value] : kVulkan) env[name] = value;
  tolvanne::test::ProgramResult result =
      runOnXvfb({(buildDir() / "tolvanne-bench").string()}, env, buildDir() / "data");
  EXPECT_EQ(result.exitCode, 1) << result.standardError;
  EXPECT_EQ(result.standardError.find("Error!!"), std::string::npos) << result.standardError;
  EXPECT_EQ(result.standardError.find("vulkan validation"), std::string::npos)
      << result.standardError;
  // Only frame 3 is compared, against the same reference the headless runs use.
  expectLikeReference(tolvanne::test::readImage(capture.path() / "frame-000003.png"),
                      "default-scene-3");
}

TEST(DefaultContentXvfb, FullScreenOnAn800x600Screen) {
  if (!haveXvfb()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  TempDir capture;
  // Fullscreen is chosen in the dialog; the run escapes after frame 3, which is captured at 16.75
  // s of virtual time.
  tolvanne::test::ProgramResult result = runOnXvfb({(buildDir() / "tolvanne-bench").string()},
                                                   {{"SDL_AUDIODRIVER", "dummy"},
                                                    {"TOLVANNE_DIALOG", "ok"},
                                                    {"TOLVANNE_DIALOG_CHOOSE", "fullscreen"},
                                                    {"TOLVANNE_CLOCK_STEP_MS", "8375"},
                                                    {"TOLVANNE_ESCAPE_AFTER_FRAMES", "3"},
                                                    {"TOLVANNE_CAPTURE", capture.path().string()},
                                                    {"TOLVANNE_CAPTURE_FRAMES", "3"}},
                                                   buildDir() / "data");
  EXPECT_EQ(result.exitCode, 1) << result.standardError;
  EXPECT_EQ(result.standardError.find("Error!!"), std::string::npos) << result.standardError;
  expectLikeReference(tolvanne::test::readImage(capture.path() / "frame-000003.png"),
                      "default-scene-3");
}

}  // namespace
