// The report of a known run: the JSON's shape and values, the text lines, the frame list.
#include "batch/batch_report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

RunRecord knownRun() {
  RunRecord run;
  run.glVendor = "Mesa";
  run.glRenderer = "llvmpipe";
  run.glVersion = "4.5";
  run.width = 800;
  run.height = 600;
  run.samples = 4;
  PassRecord first;
  first.number = 1;
  first.complete = true;
  first.score = 8;
  first.frameMs = {10, 20, 30};
  first.split = {1, 2, 3, 50, 4};
  first.cpuUserS = 1.5;
  first.cpuSystemS = 0.25;
  PassRecord second;
  second.number = 2;
  second.score = 2;
  second.frameMs = {40};
  second.split = {1, 1, 2, 30, 6};
  run.passes = {first, second};
  run.passesCompleted = 1;
  run.averageScore = 8;
  run.bestScore = 8;
  run.endedBy = "frames";
  return run;
}

TEST(BatchReport, JsonHoldsEveryFigureAndEveryFrame) {
  nlohmann::json json = nlohmann::json::parse(runJson(knownRun()).dump());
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
  ASSERT_EQ(json["passes"].size(), 2u);
  const nlohmann::json& pass = json["passes"][0];
  EXPECT_EQ(pass["pass"], 1);
  EXPECT_EQ(pass["complete"], true);
  EXPECT_EQ(pass["score"], 8);
  EXPECT_EQ(pass["frames"], 3);
  EXPECT_DOUBLE_EQ(pass["mean_fps"].get<double>(), 50.0);
  EXPECT_EQ(pass["frame_time_ms"]["p50"], 20.0);
  EXPECT_EQ(pass["frame_time_ms"]["p99"], 30.0);
  EXPECT_EQ(pass["frame_time_ms"]["max"], 30.0);
  EXPECT_DOUBLE_EQ(pass["one_percent_low_fps"].get<double>(), 1000.0 / 30);
  EXPECT_EQ(pass["cpu_user_s"], 1.5);
  EXPECT_EQ(pass["cpu_system_s"], 0.25);
  EXPECT_EQ(pass["frame_times_ms"], nlohmann::json::array({10.0, 20.0, 30.0}));
  EXPECT_EQ(pass["split_ms"]["present"], 50.0);
  EXPECT_EQ(pass["split_ms"]["own_code"], 6.0);
  EXPECT_EQ(json["passes"][1]["complete"], false);
  // Over both passes: own code 6 + 4 of 60 + 40 ms.
  EXPECT_EQ(json["split_ms"]["evaluation"], 2.0);
  EXPECT_EQ(json["split_ms"]["submission"], 5.0);
  EXPECT_EQ(json["split_ms"]["other"], 10.0);
  EXPECT_DOUBLE_EQ(json["own_code_share"].get<double>(), 0.1);
}

TEST(BatchReport, TextLinesCarryTheFigures) {
  RunRecord run = knownRun();
  EXPECT_EQ(passLine(run.passes[0]),
            "pass 1: score 8, 3 frames, 50.00 fps, frame time p50 20.00 ms p99 30.00 ms max "
            "30.00 ms, 1% low 33.33 fps, CPU user 1.50 s system 0.25 s");
  EXPECT_EQ(passLine(run.passes[1]).rfind("pass 2 (incomplete): score 2, 1 frames", 0), 0u);
  EXPECT_EQ(splitLine(runSplit(run)),
            "frame time: own code 10.0% (evaluation 2.0%, camera 3.0%, draw submission 5.0%), "
            "Present 80.0%, between frames 10.0%");
  EXPECT_EQ(scoresLine(run), "average 8, best 8 (1 pass complete)");
  const std::string header = headerText(run);
  EXPECT_NE(header.find("GL renderer: llvmpipe\n"), std::string::npos) << header;
  EXPECT_NE(header.find("back buffer: 800 x 600, 4 samples (windowed, anti-aliasing on)\n"),
            std::string::npos)
      << header;
  EXPECT_EQ(frameTimesText(run), "10.000\n20.000\n30.000\n40.000\n");
}

TEST(BatchReport, HarnessLinesGiveOneScoreAndEveryFrameTimeLast) {
  RunRecord run = knownRun();
  EXPECT_EQ(harnessLines(run),
            "Score: 8\nindividual frame times (ms): 10.000, 20.000, 30.000, 40.000\n");

  // One pass: its score, complete or not.
  RunRecord single = knownRun();
  single.passes.resize(1);
  single.passes[0].complete = false;
  single.passes[0].score = 89;
  single.passesCompleted = 0;
  single.averageScore = 0;
  single.passes[0].frameMs = {0.25, 1234.5};
  EXPECT_EQ(harnessLines(single), "Score: 89\nindividual frame times (ms): 0.250, 1234.500\n");

  // Several complete passes: the average, as the overlay shows it.
  RunRecord three = knownRun();
  three.passes.push_back(three.passes[0]);
  three.passesCompleted = 3;
  three.averageScore = 31;
  EXPECT_EQ(harnessLines(three).rfind("Score: 31\n", 0), 0u);
}

}  // namespace
