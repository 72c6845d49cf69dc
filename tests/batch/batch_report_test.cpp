// The report of a known run: the JSON's shape and values, the text lines, the frame list.
#include "batch/batch_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "batch/disturbance.h"

namespace {

// A fixed run: one complete pass of three frames and one incomplete pass of one frame, at 800 x
// 600 with 4 samples. Every system field is filled, so the JSON and text can be compared with
// exact values.
RunRecord knownRun() {
  RunRecord run;
  run.glVendor = "Mesa";
  run.glRenderer = "llvmpipe";
  run.glVersion = "4.5";
  run.width = 800;
  run.height = 600;
  run.pictureWidth = 800;
  run.pictureHeight = 600;
  run.samples = 4;
  PassRecord first;
  first.number = 1;
  first.complete = true;
  first.score = 8;
  // Three frames in 60 ms give the mean of 50 fps. The slowest, 30 ms, gives the 1% low of 1000 /
  // 30 = 33.33 fps.
  first.frameMs = {10, 20, 30};
  // The five parts, in the order evaluation, camera, submission, present and between frames, sum
  // to the pass's 60 ms.
  first.split = {1, 2, 3, 50, 4};
  first.cpuUserS = 1.5;
  first.cpuSystemS = 0.25;
  // 0.003 s of other processes' CPU over 0.06 s of wall time is 0.05 of a core, below the
  // disturbance limit.
  first.wallS = 0.06;
  first.otherProcessesCpuS = 0.003;
  // The second pass is never marked complete, so the statistics leave it out. It sets no wall or
  // other-process time, and the JSON gives null for its other-process figures.
  PassRecord second;
  second.number = 2;
  second.score = 2;
  second.frameMs = {40};
  // This sums to 40 ms. Together with the first pass, the run's split totals 2, 3, 5, 80 and 10 ms
  // out of 100.
  second.split = {1, 1, 2, 30, 6};
  run.passes = {first, second};
  run.passesCompleted = 1;
  run.averageScore = 8;
  run.bestScore = 8;
  run.endedBy = "frames";
  run.firstFrameMs = 900;
  run.warmedUp = true;
  run.warmUpFrames = 12;
  run.warmUpS = 1.25;
  run.system.version = "0.1-5-gabcdef";
  run.system.projectVersion = "0.1";
  run.system.commandLine = {"tolvanne-batch", "--frames", "4"};
  run.system.date = "2025-01-02T03:04:05Z";
  run.system.os = "Debian GNU/Linux 12 (bookworm)";
  run.system.kernel = "6.1.0-18-amd64";
  run.system.architecture = "x86_64";
  run.system.cpuModel = "Some CPU";
  run.system.cpuCount = 8;
  // 16 << 30 bytes is 16 GiB. The int64 operand keeps the shift from overflowing int.
  run.system.memoryBytes = std::int64_t{16} << 30;
  run.system.displayServer = "x11";
  // State, path, entry count and size. 3 << 20 bytes prints as 3.0 MiB in the system line.
  run.system.shaderCache = {"warm", "/home/u/.cache/mesa_shader_cache", 12, 3 << 20};
  return run;
}

// Three complete passes scoring 98, 100 and 102, the middle one disturbed, then one
// more undisturbed pass scoring 104.
RunRecord repeatedRun() {
  // Keeps knownRun's system and device fields and replaces only the passes.
  RunRecord run = knownRun();
  run.passes.clear();
  for (int score : {98, 100, 102, 104}) {
    PassRecord pass;
    // Pass numbers run from 1 in the order pushed.
    pass.number = static_cast<int>(run.passes.size()) + 1;
    pass.complete = true;
    pass.score = score;
    pass.frameMs = {10, 10};
    // Ten seconds of wall time makes the cores figure other CPU / 10. For pass 2, 3.0 s gives 0.3,
    // which is disturbed. For the rest, 0.2 s gives 0.02.
    pass.wallS = 10;
    pass.otherProcessesCpuS = pass.number == 2 ? 3.0 : 0.2;
    run.passes.push_back(pass);
  }
  run.passesCompleted = 4;
  run.autoPasses = true;
  run.maxPasses = 10;
  // "interval" is the stop reason that autoPassesLine words as the 95% interval within +-1% of the
  // mean.
  run.autoStop = "interval";
  return run;
}

// The dump is parsed back, so the checks see the JSON as a reader would.
TEST(BatchReport, JsonHoldsEveryFigureAndEveryFrame) {
  nlohmann::json json = nlohmann::json::parse(runJson(knownRun()).dump());
  EXPECT_EQ(json["api"], "gl");
  // A GL run fills "gl" and leaves "vulkan" null. The Vulkan test checks the reverse.
  EXPECT_TRUE(json["vulkan"].is_null());
  EXPECT_EQ(json["gl"]["vendor"], "Mesa");
  EXPECT_EQ(json["gl"]["renderer"], "llvmpipe");
  EXPECT_EQ(json["gl"]["version"], "4.5");
  EXPECT_EQ(json["back_buffer"]["width"], 800);
  EXPECT_EQ(json["back_buffer"]["height"], 600);
  EXPECT_EQ(json["back_buffer"]["samples"], 4);
  EXPECT_EQ(json["windowed"], true);
  EXPECT_EQ(json["anti_aliasing"], true);
  EXPECT_EQ(json["passes_completed"], 1);
  EXPECT_EQ(json["average_score"], 8);
  EXPECT_EQ(json["best_score"], 8);
  EXPECT_EQ(json["ended_by"], "frames");
  EXPECT_EQ(json["interrupted"], false);
  EXPECT_TRUE(json["interrupted_by"].is_null());
  EXPECT_EQ(json["render_size"]["width"], 800);
  EXPECT_EQ(json["render_size"]["height"], 600);
  EXPECT_EQ(json["render_size"]["picture"]["width"], 800);
  ASSERT_EQ(json["passes"].size(), 2u);
  const nlohmann::json& pass = json["passes"][0];
  EXPECT_EQ(pass["pass"], 1);
  EXPECT_EQ(pass["complete"], true);
  EXPECT_EQ(pass["score"], 8);
  EXPECT_EQ(pass["frames"], 3);
  // Three frames in 60 ms.
  EXPECT_DOUBLE_EQ(pass["mean_fps"].get<double>(), 50.0);
  EXPECT_EQ(pass["frame_time_ms"]["p50"], 20.0);
  EXPECT_EQ(pass["frame_time_ms"]["p99"], 30.0);
  EXPECT_EQ(pass["frame_time_ms"]["max"], 30.0);
  // Over three frames the 1% low is set by the slowest frame, 30 ms.
  EXPECT_DOUBLE_EQ(pass["one_percent_low_fps"].get<double>(), 1000.0 / 30);
  EXPECT_EQ(pass["cpu_user_s"], 1.5);
  EXPECT_EQ(pass["cpu_system_s"], 0.25);
  EXPECT_EQ(pass["frame_times_ms"], nlohmann::json::array({10.0, 20.0, 30.0}));
  EXPECT_EQ(pass["split_ms"]["present"], 50.0);
  // The split keys name the stages alone; no own-code figure appears at pass or run level.
  EXPECT_FALSE(pass["split_ms"].contains("own_code"));
  // MangoHud's lows of 10, 20, 30 ms: the slowest frame for both.
  EXPECT_DOUBLE_EQ(pass["mangohud_low_fps"]["one_percent"].get<double>(), 1000.0 / 30);
  EXPECT_DOUBLE_EQ(pass["mangohud_low_fps"]["point_one_percent"].get<double>(), 1000.0 / 30);
  EXPECT_EQ(pass["wall_s"], 0.06);
  EXPECT_EQ(pass["other_processes_cpu_s"], 0.003);
  // 0.003 s over 0.06 s of wall time.
  EXPECT_DOUBLE_EQ(pass["other_processes_cores"].get<double>(), 0.05);
  EXPECT_EQ(pass["disturbed"], false);
  EXPECT_EQ(json["passes"][1]["complete"], false);
  // With no other-process time for pass 2, its seconds and its cores both come out null, and it is
  // not counted as disturbed.
  EXPECT_TRUE(json["passes"][1]["other_processes_cpu_s"].is_null());
  EXPECT_TRUE(json["passes"][1]["other_processes_cores"].is_null());
  EXPECT_EQ(json["passes"][1]["disturbed"], false);
  // Over both passes, of 60 + 40 ms.
  EXPECT_EQ(json["split_ms"]["evaluation"], 2.0);
  EXPECT_EQ(json["split_ms"]["submission"], 5.0);
  EXPECT_EQ(json["split_ms"]["other"], 10.0);
  EXPECT_FALSE(json["split_ms"].contains("own_code"));
  EXPECT_FALSE(json.contains("own_code_share"));
  // Shares of the 100 ms total: submission 5 / 100 = 0.05, present 80 / 100 = 0.8.
  EXPECT_DOUBLE_EQ(json["split_share"]["submission"].get<double>(), 0.05);
  EXPECT_DOUBLE_EQ(json["split_share"]["present"].get<double>(), 0.8);

  // Where and how it was measured.
  EXPECT_EQ(json["version"], "0.1-5-gabcdef");
  EXPECT_EQ(json["project_version"], "0.1");
  EXPECT_EQ(json["command_line"], nlohmann::json::array({"tolvanne-batch", "--frames", "4"}));
  EXPECT_EQ(json["date"], "2025-01-02T03:04:05Z");
  EXPECT_EQ(json["os"], "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(json["kernel"], "6.1.0-18-amd64");
  EXPECT_EQ(json["architecture"], "x86_64");
  EXPECT_EQ(json["cpu"]["model"], "Some CPU");
  EXPECT_EQ(json["cpu"]["count"], 8);
  EXPECT_EQ(json["memory_bytes"], std::int64_t{16} << 30);
  EXPECT_EQ(json["display_server"], "x11");
  EXPECT_EQ(json["mesa_shader_cache"]["state"], "warm");
  EXPECT_EQ(json["mesa_shader_cache"]["entries"], 12);
  EXPECT_EQ(json["mesa_shader_cache"]["bytes"], 3 << 20);
  EXPECT_EQ(json["api"], "gl");
  EXPECT_EQ(json["first_frame_ms"], 900.0);
  EXPECT_EQ(json["warm_up"]["frames"], 12);
  EXPECT_EQ(json["warm_up"]["seconds"], 1.25);
  // The limit used for the disturbed flags is written into the report beside them.
  EXPECT_EQ(json["disturbed_above_cores"], kDisturbedCores);
  // One incomplete pass and one complete: statistics of the complete one alone.
  EXPECT_EQ(json["statistics"]["passes"], nlohmann::json::array({1}));
  EXPECT_EQ(json["statistics"]["mean_score"], 8.0);
  // A single score has no spread, so the deviation and the interval are null rather than zero.
  EXPECT_TRUE(json["statistics"]["sd_score"].is_null());
  EXPECT_TRUE(json["statistics"]["ci95_low"].is_null());
  // auto_passes is null when the run did not use --passes auto.
  EXPECT_TRUE(json["auto_passes"].is_null());
}

// In repeatedRun, pass 2 at 0.3 of a core is disturbed, so the statistics keep passes 1, 3 and 4.
TEST(BatchReport, StatisticsLeaveDisturbedPassesOut) {
  const RunRecord run = repeatedRun();
  nlohmann::json json = nlohmann::json::parse(runJson(run).dump());
  EXPECT_EQ(json["passes"][1]["disturbed"], true);
  EXPECT_DOUBLE_EQ(json["passes"][1]["other_processes_cores"].get<double>(), 0.3);
  const nlohmann::json& statistics = json["statistics"];
  EXPECT_EQ(statistics["passes"], nlohmann::json::array({1, 3, 4}));
  EXPECT_EQ(statistics["count"], 3);
  // False, because undisturbed passes remain to take the statistics from.
  EXPECT_EQ(statistics["every_pass_disturbed"], false);
  // 98, 102, 104: mean 101.33, sd 3.06; t(2) = 4.302653.
  EXPECT_NEAR(statistics["mean_score"].get<double>(), 101.3333, 1e-4);
  EXPECT_NEAR(statistics["sd_score"].get<double>(), 3.05505, 1e-5);
  // CV is the deviation over the mean: 3.05505 / 101.3333 = 3.01%.
  EXPECT_NEAR(statistics["cv"].get<double>(), 3.05505 / 101.3333, 1e-6);
  // The half-width is t(2) times the deviation over the root of the count: 4.302653 x 3.05505 /
  // 1.732 = 7.59. That gives 93.74 to 108.92, or 7.49% of the mean.
  const double half = 4.302653 * 3.05505 / std::sqrt(3.0);
  EXPECT_NEAR(statistics["ci95_low"].get<double>(), 101.3333 - half, 1e-3);
  EXPECT_NEAR(statistics["ci95_high"].get<double>(), 101.3333 + half, 1e-3);
  EXPECT_NEAR(statistics["ci95_half_share"].get<double>(), half / 101.3333, 1e-5);
  EXPECT_EQ(json["auto_passes"]["max_passes"], 10);
  EXPECT_EQ(json["auto_passes"]["stopped_by"], "interval");

  // The text rounds to two decimals and names the pass it left out.
  EXPECT_EQ(statisticsLine(run),
            "scores of passes 1, 3, 4: mean 101.33, sd 3.06, CV 3.01%, 95% interval 93.74 to "
            "108.92 (+-7.49%); disturbed pass 2 left out");
  // Four passes ran because one was disturbed; the fourth replaced it.
  EXPECT_EQ(autoPassesLine(run),
            "passes auto: stopped after 4 passes, the 95% interval within +-1% of the mean "
            "score; 1 disturbed pass replaced");
  EXPECT_NE(passLine(run.passes[1]).find(", other processes 0.30 of a core: DISTURBED"),
            std::string::npos)
      << passLine(run.passes[1]);

  // Every pass disturbed: the statistics take them all, and say so.
  RunRecord busy = run;
  // 5.0 s over 10 s is 0.5 of a core for each pass, so every pass is disturbed.
  for (PassRecord& pass : busy.passes) pass.otherProcessesCpuS = 5.0;
  busy.autoStop = "maximum";
  busy.maxPasses = 4;
  // With no undisturbed pass, the statistics fall back to all four: (98 + 100 + 102 + 104) / 4 =
  // 101.
  EXPECT_NE(statisticsLine(busy).find("scores of passes 1, 2, 3, 4: mean 101.00"),
            std::string::npos)
      << statisticsLine(busy);
  EXPECT_NE(statisticsLine(busy).find("; every pass was disturbed"), std::string::npos);
  // With a maximum of 4, the first three disturbed passes count as replaced, and the fourth is
  // reported as disturbed at the maximum.
  EXPECT_EQ(autoPassesLine(busy),
            "passes auto: stopped at the maximum of 4 passes, the 95% interval not within "
            "+-1% of the mean score; 3 disturbed passes replaced; pass 4 disturbed at the "
            "maximum");
  EXPECT_TRUE(nlohmann::json::parse(runJson(busy).dump())["statistics"]["every_pass_disturbed"]);
}

TEST(BatchReport, TextLinesCarryTheFigures) {
  RunRecord run = knownRun();
  // The figures of the JSON in words: 60 ms for 3 frames is 50.00 fps, a slowest frame of 30 ms is
  // 33.33 fps for all three lows, and 0.05 of a core for other processes.
  EXPECT_EQ(passLine(run.passes[0]),
            "pass 1: score 8, 3 frames, 50.00 fps, frame time p50 20.00 ms p99 30.00 ms max "
            "30.00 ms, 1% low 33.33 fps, MangoHud lows 1% 33.33 fps 0.1% 33.33 fps, CPU user "
            "1.50 s system 0.25 s, other processes 0.05 of a core");
  // rfind at position 0 tests a prefix. The incomplete pass is marked as such, and its one frame
  // still prints as "1 frames".
  EXPECT_EQ(passLine(run.passes[1]).rfind("pass 2 (incomplete): score 2, 1 frames", 0), 0u);
  // Without a known other-process time, the line says unknown instead of giving a figure.
  EXPECT_NE(passLine(run.passes[1]).find(", other processes unknown"), std::string::npos);
  // No figure called own code: submission holds the driver's work inside our calls.
  const std::string split = splitLine(runSplit(run));
  // Shares from runSplit over both passes: 2, 3, 5, 80 and 10 per cent of 100 ms, each part
  // explained in words.
  EXPECT_EQ(split,
            "frame time: evaluation 2.0%, camera 3.0% (the system's own work, no GL calls), "
            "draw submission 5.0% (the system's draw calls and the driver's work inside them), "
            "Present 80.0%, between frames 10.0%; perf/frame_cost.py measures our instructions "
            "against the driver's");
  EXPECT_EQ(split.find("own code"), std::string::npos);
  // Average and best come from the run's fields, followed by the count of complete passes.
  EXPECT_EQ(scoresLine(run), "average 8, best 8 (1 pass complete)");
  // One complete score gives a mean alone.
  EXPECT_EQ(statisticsLine(run), "score of pass 1: mean 8.00 (one pass: no spread or interval)");
  // Not an auto-passes run, so the line is empty.
  EXPECT_EQ(autoPassesLine(run), "");
  EXPECT_EQ(firstFrameLine(run),
            "first frame: 900.00 ms (warm-up: 12 frames in 1.25 s, not measured)");
  // Without a warm-up, the first frame is said to be measured inside pass 1.
  run.warmedUp = false;
  EXPECT_EQ(firstFrameLine(run), "first frame: 900.00 ms (measured in pass 1: no warm-up)");
  const std::string header = headerText(run);
  EXPECT_NE(header.find("GL renderer: llvmpipe\n"), std::string::npos) << header;
  EXPECT_NE(header.find("back buffer: 800 x 600, 4 samples (windowed, anti-aliasing on)\n"),
            std::string::npos)
      << header;
  EXPECT_EQ(systemText(run),
            "program:     tolvanne-batch 0.1-5-gabcdef, display x11, Mesa shader cache warm (12 "
            "entries, 3.0 MiB)\n"
            "machine:     Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64 x86_64, 8 x Some "
            "CPU, 16.0 GiB memory\n");
  // One row per frame: the pass number, then the time to three decimals, across the passes in
  // order.
  EXPECT_EQ(frameTimesText(run), "pass,frame_time_ms\n1,10.000\n1,20.000\n1,30.000\n2,40.000\n");
  // At 800 x 600 in a window: the four lines alone.
  EXPECT_EQ(std::count(header.begin(), header.end(), '\n'), 4) << header;
}

TEST(BatchReport, VulkanRunsNameTheDeviceTheDriverAndTheApiVersion) {
  RunRecord run = knownRun();
  // The header keeps "Vulkan" as set, while the JSON writes it in lowercase.
  run.api = "Vulkan";
  run.deviceName = "llvmpipe (LLVM 15.0.6, 256 bits)";
  run.deviceType = "CPU";
  run.driverName = "llvmpipe";
  run.driverInfo = "Mesa 22.3.6 (LLVM 15.0.6)";
  run.apiVersion = "1.3.230";
  nlohmann::json json = nlohmann::json::parse(runJson(run).dump());
  EXPECT_EQ(json["api"], "vulkan");
  EXPECT_TRUE(json["gl"].is_null());
  EXPECT_EQ(json["vulkan"]["deviceName"], "llvmpipe (LLVM 15.0.6, 256 bits)");
  EXPECT_EQ(json["vulkan"]["driverName"], "llvmpipe");
  EXPECT_EQ(json["vulkan"]["driverInfo"], "Mesa 22.3.6 (LLVM 15.0.6)");
  EXPECT_EQ(json["vulkan"]["apiVersion"], "1.3.230");
  // An unset present mode gives an empty string, not null.
  EXPECT_EQ(json["vulkan"]["presentMode"], "");
  // The three GL lines give way to API, device (with its type in parentheses) and driver lines. No
  // present line appears while the mode is empty.
  EXPECT_EQ(headerText(run),
            "API:         Vulkan 1.3.230\n"
            "device:      llvmpipe (LLVM 15.0.6, 256 bits) (CPU)\n"
            "driver:      llvmpipe, Mesa 22.3.6 (LLVM 15.0.6)\n"
            "back buffer: 800 x 600, 4 samples (windowed, anti-aliasing on)\n");
  // With a window, how it presents: without waiting for the display, or capped by it.
  run.presentMode = "fifo";
  // Once the mode is set, a present line follows the back buffer line.
  EXPECT_NE(headerText(run).find("\npresent:     fifo\n"), std::string::npos);
}

TEST(BatchReport, RenderSizeFullScreenOnWaylandAndInterruptionAreSaid) {
  RunRecord run = knownRun();
  run.width = 1920;
  run.height = 1080;
  // The 800 x 600 picture scaled to 1080 high keeps 4:3 at 1440 wide, and (1920 - 1440) / 2 = 240
  // is its left edge.
  run.pictureX = 240;
  run.pictureWidth = 1440;
  run.pictureHeight = 1080;
  run.windowed = false;
  // A scaled full screen with an output size adds the line saying that the display kept its own
  // mode.
  run.fullScreenScaled = true;
  run.outputWidth = 2560;
  run.outputHeight = 1440;
  run.endedBy = "interrupted";
  run.interruptedBy = "SIGTERM";
  const std::string header = headerText(run);
  EXPECT_NE(header.find("back buffer: 1920 x 1080, 4 samples (full screen, anti-aliasing on)\n"
                        "render size: 1920 x 1080, the 800 x 600 picture scaled to 1440 x 1080 "
                        "in the middle, black bars left and right\n"
                        "full screen: the display keeps its 2560 x 1440 mode (Wayland); the "
                        "picture is scaled to fit it with its aspect kept, in black bars\n"),
            std::string::npos)
      << header;
  // The count of complete passes comes from passesCompleted, which is 1 in knownRun.
  EXPECT_EQ(interruptionLine(run),
            "interrupted by SIGTERM: the results of 1 complete pass are above");

  nlohmann::json json = nlohmann::json::parse(runJson(run).dump());
  EXPECT_EQ(json["render_size"]["width"], 1920);
  EXPECT_EQ(json["render_size"]["height"], 1080);
  // pictureY is never set and comes out 0, because the bars are at the sides.
  EXPECT_EQ(json["render_size"]["picture"],
            nlohmann::json({{"x", 240}, {"y", 0}, {"width", 1440}, {"height", 1080}}));
  EXPECT_EQ(json["back_buffer"]["width"], 1920);
  EXPECT_EQ(json["ended_by"], "interrupted");
  EXPECT_EQ(json["interrupted"], true);
  EXPECT_EQ(json["interrupted_by"], "SIGTERM");

  // Other shapes and a 4:3 size.
  run.width = 1280;
  run.height = 1024;
  run.pictureWidth = 1280;
  run.pictureHeight = 960;
  EXPECT_NE(headerText(run).find("picture scaled to 1280 x 960 in the middle, black bars above "
                                 "and below\n"),
            std::string::npos);
  // 1600 x 1200 is exactly 4:3, so the picture fills it and no bars are named.
  run.width = run.pictureWidth = 1600;
  run.height = run.pictureHeight = 1200;
  EXPECT_NE(headerText(run).find("render size: 1600 x 1200, the 800 x 600 picture scaled to "
                                 "1600 x 1200 filling it\n"),
            std::string::npos);
}

TEST(BatchReport, HarnessLinesGiveOneScoreAndEveryFrameTimeLast) {
  RunRecord run = knownRun();
  // With one complete pass the score is the run average, 8. It is followed by every frame of both
  // passes, the incomplete one included.
  EXPECT_EQ(harnessLines(run),
            "Score: 8\nindividual frame times (ms): 10.000, 20.000, 30.000, 40.000\n");

  // One pass: its score, complete or not.
  RunRecord single = knownRun();
  // A single pass shows its own score even when incomplete and with an average of 0.
  single.passes.resize(1);
  single.passes[0].complete = false;
  single.passes[0].score = 89;
  single.passesCompleted = 0;
  single.averageScore = 0;
  // Always three decimals, for small and large times alike.
  single.passes[0].frameMs = {0.25, 1234.5};
  EXPECT_EQ(harnessLines(single), "Score: 89\nindividual frame times (ms): 0.250, 1234.500\n");

  // Several complete passes: the average, as the overlay shows it.
  RunRecord three = knownRun();
  // With several complete passes the score line takes averageScore, 31, not the score of any one
  // pass.
  three.passes.push_back(three.passes[0]);
  three.passesCompleted = 3;
  three.averageScore = 31;
  EXPECT_EQ(harnessLines(three).rfind("Score: 31\n", 0), 0u);
}

}  // namespace
