// compare's parts on known data: the verdicts, the settings check, older result files and
// the command line.
#include "batch/compare.h"

#include <gtest/gtest.h>

#include "batch/compare_command.h"

namespace {

// Complete passes of 100 frames each, every frame `ms`, spread a little per pass.
RunRecord run(double ms, int passes, double spread = 0.01) {
  RunRecord r;
  for (int p = 0; p < passes; ++p) {
    PassRecord pass;
    pass.number = p + 1;
    pass.complete = true;
    // With p % 3 - 1 and spread 0.01, three passes get factors 0.99, 1 and 1.01; a fourth pass
    // starts over at 0.99.
    const double factor = 1 + spread * (p % 3 - 1);  // -1, 0, +1 spreads in turn
    pass.frameMs.assign(100, ms * factor);
    // The division is in double and the result is truncated: for ms = 20 and factor 1 the score is
    // 100000 / 20 = 5000.
    pass.score = static_cast<int>(100 * 1000 / (ms * factor));
    r.passes.push_back(pass);
  }
  return r;
}

const FigureComparison& figure(const Comparison& c, const std::string& name) {
  for (const FigureComparison& f : c.figures) {
    if (f.name == name) return f;
  }
  // ADD_FAILURE does not stop the test, so an empty static record is returned and the caller's
  // field reads stay valid.
  static FigureComparison none;
  ADD_FAILURE() << "no figure " << name;
  return none;
}

TEST(Compare, VerdictsPerFigure) {
  // 10 % faster frames, the same within noise, 10 % slower.
  const Comparison faster = compareRuns(run(20, 3), run(18, 3), 0.02);
  EXPECT_EQ(figure(faster, "mean fps").verdict, "faster");
  // Frame time goes from 20 to 18 ms, so fps rises by 20 / 18 - 1, about +11.1 %. The frame-time
  // figures change by 18 / 20 - 1 = -10 %.
  EXPECT_NEAR(figure(faster, "mean fps").change, 20.0 / 18 - 1, 1e-3);
  EXPECT_EQ(figure(faster, "frame time p99 (ms)").verdict, "faster");
  EXPECT_NEAR(figure(faster, "frame time p99 (ms)").change, -0.1, 1e-3);
  EXPECT_EQ(figure(faster, "score").verdict, "faster");
  EXPECT_FALSE(faster.anySlowerBeyondThreshold);
  // All three base passes are complete, so all three pass numbers are used.
  EXPECT_EQ(faster.basePasses, (std::vector<int>{1, 2, 3}));

  // Both runs are 20 ms with the same ±1 % spread, so every interval has to hold zero.
  const Comparison same = compareRuns(run(20, 3), run(20, 4), 0.02);
  for (const FigureComparison& f : same.figures) {
    EXPECT_EQ(f.verdict, "no significant difference") << f.name;
    // ASSERT stops the test here, so the interval ends are never dereferenced when no interval is
    // present.
    ASSERT_TRUE(f.intervalLow) << f.name;
    EXPECT_LE(*f.intervalLow, 0) << f.name;
    EXPECT_GE(*f.intervalHigh, 0) << f.name;
  }
  EXPECT_FALSE(same.anySlowerBeyondThreshold);

  const Comparison slower = compareRuns(run(20, 3), run(22, 3), 0.02);
  EXPECT_EQ(figure(slower, "mean fps").verdict, "slower");
  EXPECT_TRUE(figure(slower, "mean fps").slowerBeyondThreshold);
  EXPECT_EQ(figure(slower, "frame time p50 (ms)").verdict, "slower");
  EXPECT_TRUE(slower.anySlowerBeyondThreshold);
  // Slower, but within a 15 % threshold: no gate.
  EXPECT_FALSE(compareRuns(run(20, 3), run(22, 3), 0.15).anySlowerBeyondThreshold);
}

TEST(Compare, OnePassRunsHaveNoIntervalAndTheThresholdDecides) {
  // With one pass on each side there is nothing to resample, so no interval is given. A 1 % change
  // under the 2 % threshold counts as no difference.
  const Comparison small = compareRuns(run(20, 1), run(20.2, 1), 0.02);  // 1 % slower
  EXPECT_FALSE(figure(small, "mean fps").intervalLow);
  EXPECT_EQ(figure(small, "mean fps").verdict, "no significant difference");
  // The base still has a single pass; the change of 21 / 20 - 1 = 5 % exceeds the 2 % threshold
  // and is called slower.
  const Comparison large = compareRuns(run(20, 1), run(21, 3), 0.02);  // 5 % slower
  EXPECT_EQ(figure(large, "mean fps").verdict, "slower");
  EXPECT_TRUE(large.anySlowerBeyondThreshold);
}

TEST(Compare, IncompletePassesCountWhenNoPassIsComplete) {
  RunRecord base = run(20, 1), next = run(10, 1);
  base.passes[0].complete = false;
  const Comparison c = compareRuns(base, next, 0.02);
  // The base has no complete pass, so incomplete ones are used; completePasses is false and the
  // score figure is left out.
  EXPECT_FALSE(c.completePasses);
  for (const FigureComparison& f : c.figures) EXPECT_NE(f.name, "score");
  // 10 ms against 20 ms doubles the fps, so the verdict is faster.
  EXPECT_EQ(figure(c, "mean fps").verdict, "faster");
}

TEST(Compare, ResultFilesOldAndNew) {
  // A file from before the API, the disturbance and the metadata were recorded.
  const nlohmann::json old = {
      {"gl", {{"renderer", "llvmpipe"}, {"version", "4.5"}}},
      {"back_buffer", {{"width", 800}, {"height", 600}, {"samples", 4}}},
      {"anti_aliasing", true},
      {"passes",
       {{{"pass", 1}, {"complete", true}, {"score", 900}, {"frame_times_ms", {100.0, 120.0}}}}}};
  ResultFile file;
  std::string error;
  ASSERT_TRUE(readResultFile(old, &file, &error)) << error;
  // A file without "api" is read as "gl".
  EXPECT_EQ(file.api, "gl");
  EXPECT_EQ(file.width, 800);
  EXPECT_EQ(file.antiAlias, true);
  EXPECT_EQ(file.run.glRenderer, "llvmpipe");
  ASSERT_EQ(file.run.passes.size(), 1u);
  EXPECT_EQ(file.run.passes[0].score, 900);
  EXPECT_EQ(file.run.passes[0].frameMs, (std::vector<double>{100, 120}));
  // Without "other_processes_cpu_s" the pass's disturbance stays empty rather than zero.
  EXPECT_FALSE(file.run.passes[0].otherProcessesCpuS);

  // Disturbed passes are read as such.
  nlohmann::json disturbed = old;
  disturbed["passes"][0]["wall_s"] = 10.0;
  disturbed["passes"][0]["other_processes_cpu_s"] = 4.0;
  ResultFile busy;
  ASSERT_TRUE(readResultFile(disturbed, &busy, &error)) << error;
  EXPECT_EQ(busy.run.passes[0].otherProcessesCpuS, 4.0);

  // Numbers out of place are read as absent, never cast.
  nlohmann::json odd = old;
  // 1e30 does not fit an int, -99999999999 is not a usable pass number and 800.5 is no integer
  // width. They come back as score 0, pass number 1 and an empty width.
  odd["passes"][0]["score"] = 1e30;
  odd["passes"][0]["pass"] = -99999999999;
  odd["back_buffer"]["width"] = 800.5;
  ResultFile oddFile;
  ASSERT_TRUE(readResultFile(odd, &oddFile, &error)) << error;
  EXPECT_EQ(oddFile.run.passes[0].score, 0);
  EXPECT_EQ(oddFile.run.passes[0].number, 1);
  EXPECT_FALSE(oddFile.width);

  // The inputs are, in order: not an object, no "passes", a pass without frame times, a frame time
  // that is not a number, a negative frame time, and no passes at all.
  const std::pair<nlohmann::json, std::string> bad[] = {
      {nlohmann::json::array(), "not a result of tolvanne-batch"},
      {{{"gl", {}}}, "not a result of tolvanne-batch"},
      {{{"passes", {{{"pass", 1}}}}}, "pass 1 has no \"frame_times_ms\""},
      {{{"passes", {{{"pass", 1}, {"frame_times_ms", {1.0, "x"}}}}}}, "not positive"},
      {{{"passes", {{{"pass", 1}, {"frame_times_ms", {-2.0}}}}}}, "not positive"},
      {{{"passes", nlohmann::json::array()}}, "no frame times"},
  };
  for (const auto& [json, reason] : bad) {
    ResultFile refused;
    EXPECT_FALSE(readResultFile(json, &refused, &error)) << json.dump();
    EXPECT_NE(error.find(reason), std::string::npos) << error;
  }
}

TEST(Compare, SettingsThatDifferAndSettingsNotRecorded) {
  ResultFile a, b;
  a.name = "a.json";
  b.name = "b.json";
  a.api = b.api = "gl";
  a.width = b.width = 800;
  a.height = b.height = 600;
  a.antiAlias = b.antiAlias = true;
  std::vector<std::string> unknown;
  // Identical settings give no differences and nothing unrecorded.
  EXPECT_TRUE(settingsDifferences(a, b, &unknown).empty());
  EXPECT_TRUE(unknown.empty());

  b.api = "vulkan";
  b.width = 1024;
  b.height = 768;
  b.antiAlias = false;
  // Differences come in a fixed order: API, then size, then anti-aliasing.
  const std::vector<std::string> differences = settingsDifferences(a, b, &unknown);
  EXPECT_EQ(differences, (std::vector<std::string>{"API gl in a.json, vulkan in b.json",
                                                   "size 800 x 600 in a.json, 1024 x 768 in b.json",
                                                   "anti-aliasing on in a.json, off in b.json"}));

  ResultFile c = a;
  c.name = "c.json";
  // An unrecorded setting is not counted as a difference; it is reported in `unknown` instead.
  c.antiAlias.reset();
  EXPECT_TRUE(settingsDifferences(a, c, &unknown).empty());
  EXPECT_EQ(unknown, (std::vector<std::string>{"c.json does not hold its anti-aliasing"}));
}

TEST(Compare, CommandLines) {
  // Defaults: a threshold of 2 % and no --force.
  ParsedCompareOptions parsed = parseCompareOptions({"a.json", "b.json"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.options.basePath, "a.json");
  EXPECT_EQ(parsed.options.nextPath, "b.json");
  EXPECT_EQ(parsed.options.thresholdPercent, 2);
  EXPECT_FALSE(parsed.options.force);
  parsed =
      parseCompareOptions({"--threshold", "0.5", "a.json", "--force", "b.json", "--plot=c.png"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.options.thresholdPercent, 0.5);
  EXPECT_TRUE(parsed.options.force);
  EXPECT_EQ(parsed.options.plotPath, "c.png");

  // Each bad line is paired with a part of its error: one file, three files, a threshold that is
  // not a number, a negative threshold, a threshold with no value, a value given to --force, a
  // repeated --force and an unknown option.
  const std::pair<std::vector<std::string>, std::string> bad[] = {
      {{"a.json"}, "compare needs two result files"},
      {{"a.json", "b.json", "c.json"}, "not 3"},
      {{"a.json", "b.json", "--threshold", "x"}, "--threshold needs a percentage"},
      {{"a.json", "b.json", "--threshold", "-1"}, "not -1"},
      {{"a.json", "b.json", "--threshold"}, "--threshold needs a value"},
      {{"a.json", "b.json", "--force=yes"}, "--force takes no value"},
      {{"a.json", "b.json", "--force", "--force"}, "--force is given twice"},
      {{"a.json", "b.json", "--passes", "3"}, "unknown option --passes"},
  };
  for (const auto& [arguments, reason] : bad) {
    ParsedCompareOptions refused = parseCompareOptions(arguments);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find(reason), std::string::npos) << refused.error;
  }
}

}  // namespace
