// The real `tolvanne-batch compare` on synthetic result files: faster, slower, the same,
// and refused for different settings; the exit status a CI job gates on.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "frame_check/png_file.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tolvanne::test::buildDir;
using tolvanne::test::ProgramResult;
using tolvanne::test::TempDir;

// A result of three complete passes whose frames take `ms` (a pass a little faster, one
// a little slower), as tolvanne-batch --json writes it.
nlohmann::json result(double ms, bool antiAliasing = true) {
  // Each pass gets a slightly different frame time so the bootstrap over passes has some spread to
  // work with.
  nlohmann::json passes = nlohmann::json::array();
  for (int p = 0; p < 3; ++p) {
    // For p = 0, 1 and 2 the factor is 0.995, 1 and 1.005, so with ms = 50 the passes run at
    // 49.75, 50 and 50.25 ms.
    const double frame = ms * (1 + 0.005 * (p - 1));
    std::vector<double> times;
    // Frames 0, 10, 20 and so on take 1.5 times as long, so 20 of the 200 frames form a slow tail
    // that the p99 and 1% low figures can see apart from the median.
    for (int f = 0; f < 200; ++f) times.push_back(frame * (f % 10 == 0 ? 1.5 : 1.0));
    // The score is 200 * 100000.0 / 33500 = 597.01, truncated to 597, and it does not depend on
    // `ms`. It is therefore the same in every file, which is why the faster run's check leaves the
    // score out.
    passes.push_back({{"pass", p + 1},
                      {"complete", true},
                      {"score", static_cast<int>(200 * 100000.0 / 33500)},
                      {"wall_s", 10.0},
                      {"other_processes_cpu_s", 0.1},
                      {"frame_times_ms", times}});
  }
  // These are the fields the settings check compares: API, back-buffer size and anti-aliasing.
  return {{"api", "gl"},
          {"gl", {{"vendor", "Mesa"}, {"renderer", "llvmpipe"}, {"version", "4.5"}}},
          {"back_buffer", {{"width", 800}, {"height", 600}, {"samples", 4}}},
          {"anti_aliasing", antiAliasing},
          {"passes", passes}};
}

fs::path write(const TempDir& dir, const std::string& name, const nlohmann::json& json) {
  const fs::path path = dir.path() / name;
  // The ofstream is a temporary, so it is closed and flushed at the end of this statement, before
  // any program reads the file.
  std::ofstream(path) << json.dump();
  return path;
}

ProgramResult compare(const TempDir& dir, const std::vector<std::string>& arguments) {
  std::vector<std::string> all = {"compare"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  // The directory is passed as the working directory; the bare file names and the plot path used
  // below are looked up there.
  return tolvanne::test::runProgram(buildDir() / "tolvanne-batch", all, {}, dir.path(), 60);
}

// The verdict on a figure's line of the table.
std::string verdict(const std::string& output, const std::string& figure) {
  // Searching for a newline, then the figure, then a space pins the match to the start of a line.
  // For example, "1% low (fps)" cannot match the "MangoHud 1% low (fps)" line.
  const std::size_t line = output.find("\n" + figure + " ");
  if (line == std::string::npos) return "no line for " + figure;
  // If no newline follows, find returns npos and the huge count makes substr stop at the end of
  // the output.
  const std::string text = output.substr(line + 1, output.find('\n', line + 1) - line - 1);
  // The first of these words found in the line is the verdict; "no significant difference" is
  // tried first.
  for (const char* v : {"no significant difference", "faster", "slower"}) {
    if (text.find(v) != std::string::npos) return v;
  }
  // With no verdict word, the whole line comes back so the failed expectation shows what was
  // printed.
  return text;
}

TEST(CompareRun, FasterSameAndSlowerWithTheirExitStatus) {
  TempDir dir;
  // Against a base of 50 ms, 45 ms is 10 % quicker, 50.1 ms is 0.2 % slower (inside the default 2
  // % threshold) and 55 ms is 10 % slower.
  write(dir, "base.json", result(50));
  write(dir, "faster.json", result(45));
  write(dir, "same.json", result(50.1));
  write(dir, "slower.json", result(55));

  ProgramResult faster = compare(dir, {"base.json", "faster.json"});
  EXPECT_EQ(faster.exitCode, 0) << faster.standardOutput << faster.standardError;
  for (const char* figure : {"mean fps", "frame time p50 (ms)", "frame time p99 (ms)",
                             "1% low (fps)", "MangoHud 1% low (fps)"}) {
    EXPECT_EQ(verdict(faster.standardOutput, figure), "faster") << faster.standardOutput;
  }
  EXPECT_NE(faster.standardOutput.find("intervals: bootstrap over passes, 10000 resamples"),
            std::string::npos)
      << faster.standardOutput;
  // The 2.00 % is the default threshold, since no --threshold is given.
  EXPECT_NE(faster.standardOutput.find("result: no figure slower beyond 2.00%"), std::string::npos);

  ProgramResult same = compare(dir, {"base.json", "same.json"});
  EXPECT_EQ(same.exitCode, 0) << same.standardOutput << same.standardError;
  for (const char* figure : {"score", "mean fps", "frame time p50 (ms)", "frame time p99 (ms)"}) {
    EXPECT_EQ(verdict(same.standardOutput, figure), "no significant difference")
        << same.standardOutput;
  }

  ProgramResult slower = compare(dir, {"base.json", "slower.json", "--plot", "both.png"});
  // Exit status 4 is the gate: at least one figure got slower beyond the threshold. Refusals and
  // errors give 1 and usage errors give 2.
  EXPECT_EQ(slower.exitCode, 4) << slower.standardOutput << slower.standardError;
  EXPECT_EQ(verdict(slower.standardOutput, "mean fps"), "slower") << slower.standardOutput;
  EXPECT_EQ(verdict(slower.standardOutput, "frame time p99 (ms)"), "slower");
  EXPECT_NE(slower.standardOutput.find("result: slower beyond 2.00%: mean fps"), std::string::npos)
      << slower.standardOutput;
  // A looser threshold lets the same slowdown pass.
  EXPECT_EQ(compare(dir, {"base.json", "slower.json", "--threshold", "15"}).exitCode, 0);

  // The plot of both runs: the base run's blue and the new run's orange are there.
  tolvanne::framecheck::RgbaImage plot;
  std::string error;
  ASSERT_TRUE(tolvanne::framecheck::readPng(dir.path() / "both.png", &plot, &error)) << error;
  EXPECT_EQ(plot.width, 1260);
  EXPECT_EQ(plot.height, 1100);
  int blue = 0, orange = 0;
  // Pixels are four bytes, RGBA; only red, green and blue are compared and alpha is skipped.
  for (std::size_t i = 0; i < plot.rgba.size(); i += 4) {
    // Each comparison adds 1 or 0 through bool-to-int conversion.
    blue += plot.rgba[i] == 31 && plot.rgba[i + 1] == 119 && plot.rgba[i + 2] == 180;
    orange += plot.rgba[i] == 255 && plot.rgba[i + 1] == 127 && plot.rgba[i + 2] == 14;
  }
  // More than 500 pixels of each colour means both runs were drawn, not just a stray pixel or two.
  EXPECT_GT(blue, 500);
  EXPECT_GT(orange, 500);
}

TEST(CompareRun, DifferentSettingsAreRefusedUnlessForced) {
  TempDir dir;
  write(dir, "aa.json", result(50, true));
  // This file also runs at 40 ms, so the forced comparison below reports it faster.
  write(dir, "no-aa.json", result(40, false));
  nlohmann::json old = result(50);
  // Removing these keys imitates a result file written before they were recorded.
  old.erase("api");
  old.erase("anti_aliasing");
  write(dir, "old.json", old);
  nlohmann::json large = result(50);
  large["back_buffer"]["width"] = 1920;
  large["back_buffer"]["height"] = 1080;
  write(dir, "large.json", large);

  ProgramResult refused = compare(dir, {"aa.json", "no-aa.json"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.standardError.find("different settings (anti-aliasing on in aa.json, off in "
                                       "no-aa.json); --force compares them all the same"),
            std::string::npos)
      << refused.standardError;
  // A refused comparison prints no table at all.
  EXPECT_EQ(refused.standardOutput, "");
  ProgramResult size = compare(dir, {"aa.json", "large.json"});
  EXPECT_EQ(size.exitCode, 1);
  EXPECT_NE(size.standardError.find("size 800 x 600 in aa.json, 1920 x 1080 in large.json"),
            std::string::npos)
      << size.standardError;

  ProgramResult forced = compare(dir, {"aa.json", "no-aa.json", "--force"});
  EXPECT_EQ(forced.exitCode, 0) << forced.standardError;
  EXPECT_EQ(verdict(forced.standardOutput, "mean fps"), "faster") << forced.standardOutput;

  // An older file without the API and the anti-aliasing: compared, with a note.
  ProgramResult older = compare(dir, {"old.json", "aa.json"});
  EXPECT_EQ(older.exitCode, 0) << older.standardError;
  // The missing anti-aliasing only brings a note on standard error; the comparison still goes
  // ahead with status 0.
  EXPECT_NE(older.standardError.find("old.json does not hold its anti-aliasing; not checked"),
            std::string::npos)
      << older.standardError;

  ProgramResult missing = compare(dir, {"aa.json", "nothing.json"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.standardError.find("cannot read nothing.json"), std::string::npos);
  // A truncated document is a parse error and gives status 1, like a missing file.
  std::ofstream(dir.path() / "broken.json") << "{\"passes\": [";
  EXPECT_EQ(compare(dir, {"aa.json", "broken.json"}).exitCode, 1);
  // A single file is a usage error, with status 2 and the usage text.
  ProgramResult usage = compare(dir, {"aa.json"});
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_NE(usage.standardError.find("usage: tolvanne-batch"), std::string::npos);
}

}  // namespace
