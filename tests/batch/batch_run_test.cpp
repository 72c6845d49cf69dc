// The real build/tolvanne-batch with the default content: a short run and its files, the
// passes and scores on the virtual clock, the reference check both ways, and failures.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "frame_check/png_file.h"
#include "tests/batch/mangohud_log_reader.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tolvanne::test::buildDir;
using tolvanne::test::ProgramResult;
using tolvanne::test::TempDir;

// Runs the built program with SDL's offscreen video and dummy audio, so no display or sound device
// is needed. emplace adds a key only if it is absent, so a caller's own SDL_AUDIODRIVER wins.
ProgramResult runBatch(const std::vector<std::string>& arguments, const fs::path& workingDir,
                       std::map<std::string, std::string> environment = {}) {
  environment.emplace("SDL_VIDEODRIVER", "offscreen");
  environment.emplace("SDL_AUDIODRIVER", "dummy");
  return tolvanne::test::runProgram(buildDir() / "tolvanne-batch", arguments, environment,
                                    workingDir, 180);
}

// Reads the whole file as bytes; binary mode keeps the line endings as written.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Splits on '\n'. A final newline adds no empty entry, so the count equals the printed lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(BatchRun, ThirtyFramesWriteTheReportTheFrameListTheLogAndThePlot) {
  // From a folder without the archive (the run moves into the build's data folder, the
  // outputs stay here) and with an audio driver that cannot open (dummy takes over).
  TempDir dir;
  // The relative output paths land in dir, the folder the program started in, even though it then
  // moves into the data folder.
  ProgramResult run =
      runBatch({"--frames", "30", "--offscreen", "--json", "run.json", "--frame-times", "times.csv",
                "--plot", "plot.png", "--mangohud-log", "mangohud.csv"},
               dir.path(), {{"SDL_AUDIODRIVER", "no-such-driver"}});
  ASSERT_EQ(run.exitCode, 0) << run.standardError;
  // The driver that cannot open is replaced, and the switch is reported on standard error.
  EXPECT_NE(run.standardError.find("using SDL's dummy audio driver"), std::string::npos)
      << run.standardError;
  EXPECT_NE(
      run.standardError.find("tolvanne-batch: no content in the working directory; running in " +
                             (buildDir() / "data").string()),
      std::string::npos)
      << run.standardError;
  // "Error!!" begins the program's failure lines, so none may appear in a run that succeeds.
  EXPECT_EQ(run.standardError.find("Error!!"), std::string::npos) << run.standardError;

  const std::vector<std::string> out = lines(run.standardOutput);
  // Twelve lines: four header lines, two system lines, the first frame, the one pass, the split,
  // the scores, and the two harness lines.
  ASSERT_EQ(out.size(), 12u) << run.standardOutput;
  EXPECT_EQ(out[0].rfind("GL vendor:   ", 0), 0u) << out[0];
  EXPECT_EQ(out[1].rfind("GL renderer: ", 0), 0u) << out[1];
  EXPECT_EQ(out[2].rfind("GL version:  ", 0), 0u) << out[2];
  EXPECT_EQ(out[3].rfind("back buffer: 800 x 600, ", 0), 0u) << out[3];
  EXPECT_NE(out[3].find("(windowed, anti-aliasing on)"), std::string::npos) << out[3];
  EXPECT_EQ(out[4].rfind("program:     tolvanne-batch ", 0), 0u) << out[4];
  EXPECT_NE(out[4].find(", display offscreen, Mesa shader cache "), std::string::npos) << out[4];
  EXPECT_EQ(out[5].rfind("machine:     ", 0), 0u) << out[5];
  // The warm-up comes first by default, and the first frame has a line of its own.
  EXPECT_EQ(out[6].rfind("first frame: ", 0), 0u) << out[6];
  EXPECT_NE(out[6].find(" ms (warm-up: "), std::string::npos) << out[6];
  // 30 frames after the warm-up: 89 points so far, no pass complete.
  EXPECT_EQ(out[7].rfind("pass 1 (incomplete): score 89, 30 frames, ", 0), 0u) << out[7];
  EXPECT_NE(out[7].find(", other processes "), std::string::npos) << out[7];
  EXPECT_EQ(out[8].rfind("frame time: evaluation ", 0), 0u) << out[8];
  EXPECT_EQ(run.standardOutput.find("own code"), std::string::npos) << run.standardOutput;
  // No pass is complete, so average and best are 0, while the harness score still gives the
  // incomplete pass's 89.
  EXPECT_EQ(out[9], "average 0, best 0 (0 passes complete)");
  EXPECT_EQ(out[10], "Score: 89");
  EXPECT_EQ(out[11].rfind("individual frame times (ms): ", 0), 0u) << out[11];

  nlohmann::json json = nlohmann::json::parse(readText(dir.path() / "run.json"));
  EXPECT_EQ(json["ended_by"], "frames");
  EXPECT_EQ(json["back_buffer"]["width"], 800);
  EXPECT_EQ(json["display_server"], "offscreen");
  EXPECT_EQ(json["api"], "gl");
  EXPECT_FALSE(json["version"].get<std::string>().empty());
  EXPECT_EQ(json["command_line"][1], "--frames");
  EXPECT_EQ(json["command_line"].size(), 12u);  // the program and its 11 arguments
  EXPECT_FALSE(json["os"].get<std::string>().empty());
  EXPECT_FALSE(json["kernel"].get<std::string>().empty());
  EXPECT_GE(json["cpu"]["count"].get<int>(), 1);
  EXPECT_GT(json["memory_bytes"].get<std::int64_t>(), 0);
  EXPECT_EQ(json["date"].get<std::string>().size(), 20u);  // 2025-01-02T03:04:05Z
  const std::set<std::string> cacheStates = {"disabled", "empty", "warm"};
  // The cache state depends on the machine, so any of the three words is accepted.
  EXPECT_TRUE(cacheStates.count(json["mesa_shader_cache"]["state"].get<std::string>()));
  EXPECT_GT(json["first_frame_ms"].get<double>(), 0.0);
  EXPECT_GE(json["warm_up"]["frames"].get<int>(), 2);
  // The warm-up ran at least 2 frames and 1 s before measuring began.
  EXPECT_GE(json["warm_up"]["seconds"].get<double>(), 1.0);
  EXPECT_TRUE(json["statistics"].is_null());  // no pass complete
  ASSERT_EQ(json["passes"].size(), 1u);
  const nlohmann::json& times = json["passes"][0]["frame_times_ms"];
  ASSERT_EQ(times.size(), 30u);
  // The sum of all frame times in milliseconds, used by the wall-time, split and log checks.
  double sum = 0;
  for (const nlohmann::json& t : times) {
    EXPECT_GT(t.get<double>(), 0.0);
    sum += t.get<double>();
  }
  EXPECT_TRUE(json["passes"][0]["other_processes_cpu_s"].is_number());
  // Wall time in seconds must match the frames' sum within 0.05 s plus 2% of it.
  EXPECT_NEAR(json["passes"][0]["wall_s"].get<double>(), sum / 1000, 0.05 + 0.02 * sum / 1000);
  // The split covers the frame intervals exactly.
  const nlohmann::json& split = json["split_ms"];
  // The five parts must add to the sum, within 1e-6 of it plus 1e-3 ms for rounding.
  EXPECT_NEAR(split["evaluation"].get<double>() + split["camera"].get<double>() +
                  split["submission"].get<double>() + split["present"].get<double>() +
                  split["other"].get<double>(),
              sum, 1e-6 * sum + 1e-3);
  EXPECT_GT(split["submission"].get<double>(), 0.0);
  EXPECT_GT(split["present"].get<double>(), 0.0);

  const std::vector<std::string> listed = lines(readText(dir.path() / "times.csv"));
  // The header row plus one row for each of the 30 frames.
  ASSERT_EQ(listed.size(), 31u);
  EXPECT_EQ(listed[0], "pass,frame_time_ms");
  // Row 6 is the sixth frame, times[5]. The CSV keeps three decimals, hence the 0.001 tolerance.
  EXPECT_EQ(listed[6].rfind("1,", 0), 0u);
  EXPECT_NEAR(std::stod(listed[6].substr(2)), times[5].get<double>(), 0.001);
  // The harness line holds the same list.
  EXPECT_EQ(
      out[11], "individual frame times (ms): " + [&] {
        // Joins the value after the first comma of each CSV row with ", ", rebuilding the list the
        // harness line should print.
        std::string joined;
        for (std::size_t i = 1; i < listed.size(); ++i) {
          joined += (joined.empty() ? "" : ", ") + listed[i].substr(listed[i].find(',') + 1);
        }
        return joined;
      }());

  // The MangoHud log, read back by a reader of that layout: the same frames.
  tolvanne::test::MangohudLog log;
  std::string error;
  ASSERT_TRUE(tolvanne::test::readMangohudLog(readText(dir.path() / "mangohud.csv"), &log, &error))
      << error;
  // The log's gpu field must begin with the first 8 characters of the GL renderer.
  EXPECT_EQ(log.system["gpu"].rfind(json["gl"]["renderer"].get<std::string>().substr(0, 8), 0), 0u);
  EXPECT_EQ(log.system["os"], json["os"]);
  const std::vector<double> frametime = log.column("frametime");
  ASSERT_EQ(frametime.size(), 30u);
  for (std::size_t i = 0; i < 30; ++i) EXPECT_NEAR(frametime[i], times[i].get<double>(), 1e-6);
  // The last elapsed entry is the frame sum in milliseconds times 1e6, within 100 of that unit.
  EXPECT_NEAR(log.column("elapsed").back(), sum * 1e6, 100);

  tolvanne::framecheck::RgbaImage plot;
  ASSERT_TRUE(tolvanne::framecheck::readPng(dir.path() / "plot.png", &plot, &error)) << error;
  // The plot has a fixed size, whatever the number of frames.
  EXPECT_EQ(plot.width, 1260);
  EXPECT_EQ(plot.height, 1100);
  // The first pass's colour is there in both panels, and text (dark ink) too.
  int timePanel = 0, distributionPanel = 0, ink = 0;
  // Walks the RGBA bytes four at a time. i / 4 is the pixel index; dividing by the width gives the
  // row, and the remainder gives the column.
  for (std::size_t i = 0; i < plot.rgba.size(); i += 4) {
    const bool passColour =
        plot.rgba[i] == 31 && plot.rgba[i + 1] == 119 && plot.rgba[i + 2] == 180;
    const std::size_t y = i / 4 / plot.width;
    const std::size_t x = i / 4 % plot.width;
    // Only columns left of 950 count. Rows above 540 belong to the frame-time panel, and the rest
    // to the distribution panel.
    if (passColour && x < 950) (y < 540 ? timePanel : distributionPanel) += 1;
    // Dark ink means all three channels below 60.
    ink += plot.rgba[i] < 60 && plot.rgba[i + 1] < 60 && plot.rgba[i + 2] < 60;
  }
  EXPECT_GT(timePanel, 100);
  EXPECT_GT(distributionPanel, 100);
  EXPECT_GT(ink, 1000);
}

TEST(BatchRun, PassesAreScoredAsTheProgramScoresThem) {
  // At 3 350 ms a virtual frame a pass is 11 frames: 32 points each. The warm-up's frames
  // move the timeline too; the first pass still starts at its beginning.
  ProgramResult run = runBatch({"--passes", "3", "--no-aa"}, buildDir() / "data",
                               {{"TOLVANNE_CLOCK_STEP_MS", "3350"}});
  ASSERT_EQ(run.exitCode, 0) << run.standardError;
  const std::vector<std::string> out = lines(run.standardOutput);
  // Fifteen lines: the seven before the passes, three pass lines, the statistics and split lines,
  // the scores, and the two harness lines.
  ASSERT_EQ(out.size(), 15u) << run.standardOutput;
  EXPECT_NE(out[3].find("(windowed, anti-aliasing off)"), std::string::npos) << out[3];
  for (int pass = 1; pass <= 3; ++pass) {
    // The pass lines are out[7] to out[9], and each must show 32 points in 11 frames.
    EXPECT_EQ(out[6 + pass].rfind("pass " + std::to_string(pass) + ": score 32, 11 frames, ", 0),
              0u)
        << out[6 + pass];
  }
  // The three scores agree. A pass that another process disturbed is left out of the
  // statistics, so which passes they cover depends on the machine's load.
  EXPECT_TRUE(std::regex_search(
      out[10], std::regex(R"(^(scores of passes [123, ]+: mean 32\.00, sd 0\.00, CV 0\.00%, )"
                          R"(95% interval 32\.00 to 32\.00 \(\+-0\.00%\)|)"
                          R"(score of pass [123]: mean 32\.00 \(one pass))")))
      << out[10];
  // All three passes completed, each with 32, so average and best are both 32.
  EXPECT_EQ(out[12], "average 32, best 32 (3 passes complete)");
  EXPECT_EQ(out[13], "Score: 32");
}

TEST(BatchRun, WithoutWarmUpTheFirstFrameIsMeasured) {
  TempDir dir;
  ProgramResult run = runBatch({"--frames", "3", "--no-warmup", "--json", "run.json"}, dir.path(),
                               {{"TOLVANNE_CLOCK_STEP_MS", "3350"}});
  ASSERT_EQ(run.exitCode, 0) << run.standardError;
  // The first frame keeps a line of its own even without a warm-up.
  EXPECT_NE(run.standardOutput.find("\nfirst frame: "), std::string::npos);
  EXPECT_NE(run.standardOutput.find(" ms (measured in pass 1: no warm-up)\n"), std::string::npos)
      << run.standardOutput;
  nlohmann::json json = nlohmann::json::parse(readText(dir.path() / "run.json"));
  // With no warm-up the JSON entry is null, and the first frame time equals pass 1's first frame.
  EXPECT_TRUE(json["warm_up"].is_null());
  EXPECT_EQ(json["first_frame_ms"], json["passes"][0]["frame_times_ms"][0]);
}

TEST(BatchRun, PassesThatEndInsideTheWarmUpDoNotCount) {
  // At 33 500 ms a virtual frame a pass is 2 frames; Esc at the 4th frame comes before
  // the warm-up can end (it needs at least 4 frames).
  TempDir dir;
  ProgramResult run =
      runBatch({"--passes", "3", "--json", "run.json"}, dir.path(),
               {{"TOLVANNE_CLOCK_STEP_MS", "33500"}, {"TOLVANNE_ESCAPE_AFTER_FRAMES", "4"}});
  // Esc is a normal end, so the exit code is 0.
  ASSERT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_NE(run.standardOutput.find(" ms (warm-up: 4 frames in "), std::string::npos)
      << run.standardOutput;
  EXPECT_NE(run.standardOutput.find("\naverage 0, best 0 (0 passes complete)\n"), std::string::npos)
      << run.standardOutput;
  nlohmann::json json = nlohmann::json::parse(readText(dir.path() / "run.json"));
  EXPECT_EQ(json["ended_by"], "escape");
  EXPECT_EQ(json["passes_completed"], 0);
  // Passes that ended inside the warm-up are dropped entirely, not listed as incomplete.
  EXPECT_TRUE(json["passes"].empty());
  EXPECT_TRUE(json["statistics"].is_null());
}

// Spins on one core until stopped: another process's load, as the batch runner sees it.
class BusyLoop {
 public:
  // The thread starts in the member initialiser. stop_ is declared before thread_, so it is
  // initialised before the thread first reads it.
  BusyLoop()
      : thread_([this] {
          // volatile keeps the increment from being optimised away, so the loop keeps one core
          // busy.
          volatile std::uint64_t n = 0;
          while (!stop_.load(std::memory_order_relaxed)) n = n + 1;
        }) {}
  // Sets the flag, then joins, so the thread has ended before the members are destroyed.
  ~BusyLoop() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(BatchRun, ABusyLoopBesideTheRunMarksItsPassesDisturbed) {
  // --passes auto replaces each disturbed pass until the maximum.
  ProgramResult run;
  {
    // The inner block ends and joins the busy loop as soon as the run returns, before any check.
    BusyLoop busy;
    run = runBatch({"--passes", "auto", "--max-passes", "3", "--no-warmup"}, buildDir() / "data",
                   {{"TOLVANNE_CLOCK_STEP_MS", "3350"}});
  }
  ASSERT_EQ(run.exitCode, 0) << run.standardError;
  const std::vector<std::string> out = lines(run.standardOutput);
  // Each pass still scores 32 in 11 frames, and its line must report it as disturbed above 0.10 of
  // a core.
  for (int pass = 1; pass <= 3; ++pass) {
    const std::string prefix = "pass " + std::to_string(pass) + ": score 32, 11 frames, ";
    auto line = std::find_if(out.begin(), out.end(),
                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    ASSERT_NE(line, out.end()) << run.standardOutput;
    EXPECT_NE(line->find(" of a core: DISTURBED (above 0.10)"), std::string::npos) << *line;
  }
  // With a maximum of 3, the first two disturbed passes were replaced and the third stands at the
  // maximum.
  EXPECT_NE(run.standardOutput.find("\npasses auto: stopped at the maximum of 3 passes, the 95% "
                                    "interval not within +-1% of the mean score; 2 disturbed "
                                    "passes replaced; pass 3 disturbed at the maximum\n"),
            std::string::npos)
      << run.standardOutput;
  // No undisturbed pass remains, so the statistics take all of them and say so.
  EXPECT_NE(run.standardOutput.find("; every pass was disturbed\n"), std::string::npos);
}

TEST(BatchRun, AutoPassesStopOnceThreeUndisturbedPassesAgree) {
  // Every pass on the virtual clock scores 32: three undisturbed ones end the run. On a
  // busy machine some passes may be disturbed; each is replaced, up to the maximum.
  TempDir dir;
  ProgramResult run =
      runBatch({"--passes", "auto", "--max-passes", "6", "--no-warmup", "--json", "run.json"},
               dir.path(), {{"TOLVANNE_CLOCK_STEP_MS", "3350"}});
  ASSERT_EQ(run.exitCode, 0) << run.standardError;
  nlohmann::json json = nlohmann::json::parse(readText(dir.path() / "run.json"));
  EXPECT_EQ(json["auto_passes"]["max_passes"], 6);
  int undisturbed = 0;
  for (const nlohmann::json& pass : json["passes"]) {
    EXPECT_EQ(pass["score"], 32);
    // Counts the passes whose disturbed flag is false.
    undisturbed += pass["disturbed"] == false;
  }
  // The outcome depends on the machine's load, so each branch checks its own case.
  if (json["auto_passes"]["stopped_by"] == "interval") {
    EXPECT_EQ(undisturbed, 3) << run.standardOutput;
    EXPECT_EQ(json["passes"].back()["disturbed"], false);
    EXPECT_EQ(json["statistics"]["count"], 3);
    // Every score is 32, so the interval has zero width.
    EXPECT_EQ(json["statistics"]["ci95_half_share"], 0.0);
    EXPECT_NE(run.standardOutput.find("passes auto: stopped after " +
                                      std::to_string(json["passes"].size()) +
                                      " passes, the 95% interval within +-1%"),
              std::string::npos)
        << run.standardOutput;
  } else {
    // Otherwise the run reached the maximum of 6 passes with fewer than 3 undisturbed.
    EXPECT_EQ(json["auto_passes"]["stopped_by"], "maximum");
    EXPECT_EQ(json["passes"].size(), 6u);
    EXPECT_LT(undisturbed, 3) << run.standardOutput;
  }
  // Either way the run ends by its passes, not by frames or Esc.
  EXPECT_EQ(json["ended_by"], "passes");
}

TEST(BatchRun, ValidateMatchesTheReferencesOnThisDriver) {
  ProgramResult run = runBatch({"--validate", "--offscreen"}, buildDir() / "data");
  EXPECT_EQ(run.exitCode, 0) << run.standardOutput << run.standardError;
  // Frames 2, 3 and 4 fall at 8375 ms steps (8375, 16750 and 25125 ms), and each is matched to its
  // default-scene reference.
  for (int frame : {2, 3, 4}) {
    EXPECT_NE(run.standardOutput.find("frame " + std::to_string(frame) + " at " +
                                      std::to_string(8375 * (frame - 1)) +
                                      " ms: matches default-scene-" + std::to_string(frame)),
              std::string::npos)
        << run.standardOutput;
  }
  EXPECT_NE(run.standardOutput.find("validation passed"), std::string::npos);
}

TEST(BatchRun, OnVulkanValidateMatchesTheSameReferences) {
  // With the validation layer: any message it gives shows on standard error.
  ProgramResult run = runBatch({"--api", "vulkan", "--validate", "--offscreen"},
                               buildDir() / "data", {{"TOLVANNE_VK_VALIDATION", "1"}});
  EXPECT_EQ(run.exitCode, 0) << run.standardOutput << run.standardError;
  EXPECT_NE(run.standardOutput.find("validation passed"), std::string::npos) << run.standardOutput;
  // rfind at 0: standard output starts with the Vulkan API line.
  EXPECT_EQ(run.standardOutput.rfind("API:         Vulkan ", 0), 0u) << run.standardOutput;
  // Any message from the validation layer would carry this text on standard error, so none may
  // appear.
  EXPECT_EQ(run.standardError.find("vulkan validation"), std::string::npos) << run.standardError;
}

TEST(BatchRun, ValidateAtOtherRenderSizesComparesThePicture) {
  // Wider than 4:3, and taller.
  const std::pair<const char*, const char*> sizes[] = {{"1920x1080", "render size: 1920 x 1080"},
                                                       {"1280x1024", "render size: 1280 x 1024"}};
  // For each size, validation must pass and the header must name the render size.
  for (const auto& [size, line] : sizes) {
    ProgramResult run =
        runBatch({"--validate", "--offscreen", "--size", size}, buildDir() / "data");
    EXPECT_EQ(run.exitCode, 0) << size << "\n" << run.standardOutput << run.standardError;
    EXPECT_NE(run.standardOutput.find("validation passed"), std::string::npos)
        << run.standardOutput;
    EXPECT_NE(run.standardOutput.find(line), std::string::npos) << run.standardOutput;
  }
}

TEST(BatchRun, ARenderSizeReachesTheJsonAndTheCaptures) {
  TempDir dir;
  // The JSON path is absolute because the program runs in the data folder, not in dir.
  ProgramResult run =
      runBatch({"--frames", "3", "--offscreen", "--size", "1920x1080", "--json",
                (dir.path() / "run.json").string()},
               buildDir() / "data",
               {{"TOLVANNE_CAPTURE", dir.path().string()}, {"TOLVANNE_CAPTURE_FRAMES", "2"}});
  ASSERT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_NE(run.standardOutput.find("back buffer: 1920 x 1080, "), std::string::npos)
      << run.standardOutput;
  nlohmann::json json = nlohmann::json::parse(readText(dir.path() / "run.json"));
  EXPECT_EQ(json["render_size"]["width"], 1920);
  EXPECT_EQ(json["render_size"]["height"], 1080);
  // The 4:3 picture inside 1920 x 1080 is 1440 wide at x 240.
  EXPECT_EQ(json["render_size"]["picture"]["x"], 240);
  EXPECT_EQ(json["render_size"]["picture"]["width"], 1440);
  tolvanne::framecheck::RgbaImage frame;
  std::string error;
  // The capture of frame 2 has a six-digit name and is taken at the full render size, not the
  // picture's.
  ASSERT_TRUE(tolvanne::framecheck::readPng(dir.path() / "frame-000002.png", &frame, &error))
      << error;
  EXPECT_EQ(frame.width, 1920);
  EXPECT_EQ(frame.height, 1080);
}

TEST(BatchRun, ValidateFailsOnAWrongReference) {
  // The references with frame 3's colours inverted.
  TempDir references;
  // The references are read from the source tree named by TOLVANNE_SOURCE_DIR.
  const fs::path source =
      fs::path(std::getenv("TOLVANNE_SOURCE_DIR")) / "tests" / "e2e" / "reference";
  for (int frame : {2, 3, 4}) {
    const std::string name = "default-scene-" + std::to_string(frame) + ".png";
    tolvanne::framecheck::RgbaImage image;
    std::string error;
    ASSERT_TRUE(tolvanne::framecheck::readPng(source / name, &image, &error)) << error;
    if (frame == 3) {
      // Inverts the red, green and blue channels and leaves alpha as it is.
      for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        for (int c = 0; c < 3; ++c) image.rgba[i + c] = 255 - image.rgba[i + c];
      }
    }
    ASSERT_TRUE(tolvanne::framecheck::writePng(references.path() / name, image, &error)) << error;
  }
  // The program reads its references from this folder instead of the default.
  ProgramResult run = runBatch({"--validate", "--offscreen"}, buildDir() / "data",
                               {{"TOLVANNE_REFERENCE_DIR", references.path().string()}});
  // A failed validation exits with 3, apart from the 1 and 2 in the failures test. Frames 2 and 4
  // must still match.
  EXPECT_EQ(run.exitCode, 3) << run.standardOutput << run.standardError;
  EXPECT_NE(run.standardOutput.find("frame 2 at 8375 ms: matches"), std::string::npos)
      << run.standardOutput;
  EXPECT_NE(run.standardOutput.find("frame 3 at 16750 ms: DIFFERS from default-scene-3.png"),
            std::string::npos)
      << run.standardOutput;
  EXPECT_NE(run.standardOutput.find("frame 4 at 25125 ms: matches"), std::string::npos)
      << run.standardOutput;
  EXPECT_NE(run.standardOutput.find("validation FAILED"), std::string::npos);
}

TEST(BatchRun, BadOptionsAndStartUpFailures) {
  TempDir dir;
  // 99999 is above 16384, so the option is refused with exit code 2 and a line that starts with
  // the program's name.
  ProgramResult tooLarge = runBatch({"--size", "99999x99999"}, dir.path());
  EXPECT_EQ(tooLarge.exitCode, 2);
  EXPECT_EQ(tooLarge.standardError.rfind("tolvanne-batch: --size needs WIDTHxHEIGHT", 0), 0u)
      << tooLarge.standardError;

  ProgramResult bad = runBatch({"--passes", "two"}, dir.path());
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(bad.standardError.rfind("tolvanne-batch: --passes needs auto or a whole number", 0), 0u)
      << bad.standardError;
  // The usage follows the error on standard error, and nothing is written to standard output.
  EXPECT_NE(bad.standardError.find("usage: tolvanne-batch"), std::string::npos);
  EXPECT_EQ(bad.standardOutput, "");

  // Loose files without Chip.bmp: the program's own failure lines.
  for (const char* name : {"Scene.lmf", "BG.bmp", "BGM.wav"}) {
    // Links to three of the content files, leaving Chip.bmp out so that start-up fails.
    fs::create_symlink(buildDir() / "content" / name, dir.path() / name);
  }
  ProgramResult failed = runBatch({"--frames", "5"}, dir.path());
  // A start-up failure exits with 1.
  EXPECT_EQ(failed.exitCode, 1);
  const std::string named = "Error!!: ファイルのオープンに失敗しました \"Chip.bmp\"\n";
  const std::size_t first = failed.standardError.find(named);
  // The line naming the file must appear; the second failure line is then searched for from that
  // point on, so it must come after it.
  ASSERT_NE(first, std::string::npos) << failed.standardError;
  EXPECT_NE(failed.standardError.find("Error!!: 初期化に失敗しました\n", first), std::string::npos)
      << failed.standardError;
  EXPECT_EQ(failed.standardOutput, "");
}

}  // namespace
