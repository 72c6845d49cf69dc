// The real program, run headless with the test controls.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "tests/support/minimal_content.h"
#include "tests/support/png_image.h"
#include "tests/support/temp_dir.h"

namespace {

using tolvanne::test::buildDir;
using tolvanne::test::ProgramResult;
using tolvanne::test::runProgram;
using tolvanne::test::TempDir;

// Environment that lets the program run with no display, no sound device and no one to answer its
// start-up dialog: offscreen video, dummy audio, and the dialog answered "ok".
std::map<std::string, std::string> headless() {
  return {
      {"SDL_VIDEODRIVER", "offscreen"}, {"SDL_AUDIODRIVER", "dummy"}, {"TOLVANNE_DIALOG", "ok"}};
}

// Runs tolvanne-bench in workingDir with the headless settings added to the caller's environment.
ProgramResult runBench(std::map<std::string, std::string> environment,
                       const std::filesystem::path& workingDir) {
  // emplace leaves an existing key alone, so the caller's value wins over the headless default;
  // the cancel, no-such-driver and empty-video-driver tests below depend on this.
  for (const auto& [name, value] : headless()) environment.emplace(name, value);
  return runProgram(buildDir() / "tolvanne-bench", {}, environment, workingDir);
}

// Checks one pixel, 7 right and 9 down from the cell's top-left corner, against the colour that
// digit is drawn in; only red, green and blue are compared, not alpha.
void expectDigit(const tolvanne::test::RgbaImage& frame, int digit, int x, int y) {
  std::array<std::uint8_t, 3> colour = tolvanne::test::digitColour(digit);
  const std::uint8_t* pixel = frame.at(x + 7, y + 9);  // the middle of the cell
  EXPECT_EQ((std::array<std::uint8_t, 3>{pixel[0], pixel[1], pixel[2]}), colour)
      << "digit " << digit << " at " << x << ", " << y;
}

// Same sample point as expectDigit, but the place must show the background colour, so no digit is
// drawn there.
void expectEmptyPlace(const tolvanne::test::RgbaImage& frame, int x, int y) {
  const std::uint8_t* pixel = frame.at(x + 7, y + 9);
  EXPECT_EQ((std::array<std::uint8_t, 3>{pixel[0], pixel[1], pixel[2]}),
            tolvanne::test::kBackgroundColour)
      << "place at " << x << ", " << y;
}

// Escape after frame 203 means frame 203 is captured but 204 never is, which proves the run ended
// on that frame.
TEST(ProgramRun, PassesCloseOnTheVirtualClockAndEscEndsTheRun) {
  // At 335 ms a frame a pass is 101 frames: 301 points. Frame 105 is the first of the
  // second pass past its fade-in.
  TempDir dir;
  tolvanne::test::writeMinimalContent(dir.path());
  ProgramResult result = runBench({{"TOLVANNE_CLOCK_STEP_MS", "335"},
                                   {"TOLVANNE_ESCAPE_AFTER_FRAMES", "203"},
                                   {"TOLVANNE_CAPTURE", dir.path().string()},
                                   {"TOLVANNE_CAPTURE_FRAMES", "5,105,203,204"}},
                                  dir.path());
  // Exit code 1 is what the program returns even when Esc ends the run normally; the absence of
  // "Error!!" is what tells a clean end from a failure.
  EXPECT_EQ(result.exitCode, 1) << result.standardError;
  EXPECT_EQ(result.standardError.find("Error!!"), std::string::npos) << result.standardError;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "frame-000203.png"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "frame-000204.png"));

  tolvanne::test::RgbaImage first = tolvanne::test::readImage(dir.path() / "frame-000005.png");
  ASSERT_EQ(first.width, 800);
  ASSERT_EQ(first.height, 600);
  // Digits sit in cells 14 pixels apart (734, 748, 762, 776), right-aligned on 776, in rows at y
  // 11, 31 and 51. So 14 puts 1 at 762, 4 at 776, and leaves 748 empty.
  expectDigit(first, 1, 762, 11);  // 5 frames: 14
  expectDigit(first, 4, 776, 11);
  expectEmptyPlace(first, 748, 11);
  expectDigit(first, 0, 776, 31);  // no pass closed yet
  expectEmptyPlace(first, 762, 31);

  tolvanne::test::RgbaImage second = tolvanne::test::readImage(dir.path() / "frame-000105.png");
  ASSERT_EQ(second.width, 800);
  // The second pass counts frames again from its start, and the average and best rows now hold the
  // first pass's 301 as three digits at 748, 762 and 776.
  expectDigit(second, 1, 776, 11);  // 4 frames: 11
  expectDigit(second, 3, 748, 31);  // average 301
  expectDigit(second, 0, 762, 31);
  expectDigit(second, 1, 776, 31);
  expectDigit(second, 3, 748, 51);  // best 301
  // An empty place at 734 shows the best value has no fourth digit.
  expectEmptyPlace(second, 734, 51);
}

// With the dialog cancelled the program exits before drawing, so no frame 1 is captured.
TEST(ProgramRun, CancelEndsAtOnceWithoutAnyBox) {
  TempDir dir;
  tolvanne::test::writeMinimalContent(dir.path());
  ProgramResult result = runBench({{"TOLVANNE_DIALOG", "cancel"},
                                   {"TOLVANNE_CAPTURE", dir.path().string()},
                                   {"TOLVANNE_CAPTURE_FRAMES", "1"}},
                                  dir.path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.standardError.find("Error!!"), std::string::npos) << result.standardError;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "frame-000001.png"));
}

TEST(ProgramRun, FullScreenWithoutAn800x600ModeFailsStartUp) {
  // The offscreen display has a single 1024 x 768 mode.
  TempDir dir;
  tolvanne::test::writeMinimalContent(dir.path());
  ProgramResult result = runBench({{"TOLVANNE_DIALOG_CHOOSE", "fullscreen"}}, dir.path());
  EXPECT_EQ(result.exitCode, 1);
  // The message is matched with its trailing newline, so it must be the whole line.
  EXPECT_NE(result.standardError.find("Error!!: 初期化に失敗しました\n"), std::string::npos)
      << result.standardError;
}

// No content files in the working directory: the program falls back to buildDir()/data, reports
// that on standard error, and still draws frames.
TEST(ProgramRun, WithoutContentHereItRunsFromTheDataFolderAndSaysSo) {
  TempDir dir;
  ProgramResult result = runBench({{"TOLVANNE_CLOCK_STEP_MS", "3350"},
                                   {"TOLVANNE_ESCAPE_AFTER_FRAMES", "3"},
                                   {"TOLVANNE_CAPTURE", dir.path().string()},
                                   {"TOLVANNE_CAPTURE_FRAMES", "3"}},
                                  dir.path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.standardError.find("Error!!"), std::string::npos) << result.standardError;
  EXPECT_NE(
      result.standardError.find("tolvanne-bench: no content in the working directory; running in " +
                                (buildDir() / "data").string() + "\n"),
      std::string::npos)
      << result.standardError;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "frame-000003.png"));

  // Any content file here keeps the run here: the rest is then missing.
  std::filesystem::copy_file(buildDir() / "content" / "BG.bmp", dir.path() / "BG.bmp");
  // A single copied BG.bmp is enough to keep the run in this directory, so the next content file
  // it opens is missing.
  result = runBench({{"TOLVANNE_ESCAPE_AFTER_FRAMES", "3"}}, dir.path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.standardError.find("no content in the working directory"), std::string::npos)
      << result.standardError;
  // The error must name Chip.bmp, the file it fails to open here.
  EXPECT_NE(result.standardError.find("Error!!: ファイルのオープンに失敗しました \"Chip.bmp\""),
            std::string::npos)
      << result.standardError;
}

// The sound message must appear, and the start-up failure must be found after it, since the search
// for the second starts at the first's position.
TEST(ProgramRun, NoSoundDeviceFailsStartUpSayingHowToRunWithoutSound) {
  TempDir dir;
  tolvanne::test::writeMinimalContent(dir.path());
  ProgramResult result = runBench({{"SDL_AUDIODRIVER", "no-such-driver"}}, dir.path());
  EXPECT_EQ(result.exitCode, 1);
  const std::size_t sound = result.standardError.find(
      "dsound: DirectSoundCreate8: no audio: Audio target 'no-such-driver' not available (set "
      "SDL_AUDIODRIVER=dummy to run without sound)\n");
  ASSERT_NE(sound, std::string::npos) << result.standardError;
  EXPECT_NE(result.standardError.find("Error!!: 初期化に失敗しました\n", sound), std::string::npos)
      << result.standardError;
}

TEST(ProgramRun, NoVideoDriverFailsStartUpInsteadOfRunningInvisibly) {
  TempDir dir;
  // Empty values override the headless offscreen driver and clear both display variables, so no
  // video driver can be found.
  std::map<std::string, std::string> environment = {
      {"SDL_VIDEODRIVER", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
  ProgramResult result = runBench(environment, dir.path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.standardError.find("Error!!: 初期化に失敗しました"), std::string::npos)
      << result.standardError;
}

}  // namespace
