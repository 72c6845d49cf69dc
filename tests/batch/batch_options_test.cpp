// The command line: what each option sets, and one clear line for each bad one.
#include "batch/batch_options.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

struct GoodCase {
  std::vector<std::string> arguments;
  int passes;
  int frames;
  bool fullscreen;
  bool antiAlias;
  bool offscreen;
  bool validate;
  std::string json;
  std::string frameTimes;
  std::string plot;
};

// Each row is one command line and the fields it should produce. Every field is compared, so a row
// also pins the defaults of the options it leaves out. The empty row gives one pass, no frame
// limit, windowed, anti-aliasing on and no output files. The --frames 30 row expects passes 0, so
// a frame count takes the place of the default single pass.
TEST(BatchOptions, GoodCommandLinesSetTheirFields) {
  const GoodCase cases[] = {
      {{}, 1, 0, false, true, false, false, "", "", ""},
      {{"--passes", "3"}, 3, 0, false, true, false, false, "", "", ""},
      {{"--passes=4"}, 4, 0, false, true, false, false, "", "", ""},
      {{"--frames", "30", "--offscreen"}, 0, 30, false, true, true, false, "", "", ""},
      {{"--fullscreen", "--no-aa"}, 1, 0, true, false, false, false, "", "", ""},
      {{"--json", "r.json", "--frame-times", "t.csv", "--plot=p.png"},
       1,
       0,
       false,
       true,
       false,
       false,
       "r.json",
       "t.csv",
       "p.png"},
      {{"--validate", "--offscreen", "--no-aa"}, 1, 0, false, false, true, true, "", "", ""},
  };
  // Each row is parsed on its own. Its arguments are joined with spaces into the line that labels
  // any failure, so a failing row can be found in the output.
  for (const GoodCase& c : cases) {
    ParsedOptions parsed = parseBatchOptions(c.arguments);
    std::string line;
    for (const std::string& a : c.arguments) line += a + " ";
    // ASSERT stops at the first row that fails to parse, because the fields of a refused command
    // line mean nothing to compare.
    ASSERT_TRUE(parsed.ok) << line << ": " << parsed.error;
    const BatchOptions& o = parsed.options;
    EXPECT_EQ(o.passes, c.passes) << line;
    EXPECT_EQ(o.frames, c.frames) << line;
    EXPECT_EQ(o.fullscreen, c.fullscreen) << line;
    EXPECT_EQ(o.antiAlias, c.antiAlias) << line;
    EXPECT_EQ(o.offscreen, c.offscreen) << line;
    EXPECT_EQ(o.validate, c.validate) << line;
    EXPECT_EQ(o.jsonPath, c.json) << line;
    EXPECT_EQ(o.frameTimesPath, c.frameTimes) << line;
    EXPECT_EQ(o.plotPath, c.plot) << line;
    // No row asks for help, so help must stay false whatever else is set.
    EXPECT_FALSE(parsed.help) << line;
  }
}

// Width and height 0 stand for no --size. The rows include both ends of the accepted range,
// 160x120 and 16384x16384, and the = form beside another option.
TEST(BatchOptions, SizeSetsTheRenderSize) {
  const std::tuple<std::vector<std::string>, int, int> cases[] = {
      {{}, 0, 0},
      {{"--size", "1920x1080"}, 1920, 1080},
      {{"--size=3840x2160", "--validate"}, 3840, 2160},
      {{"--size", "160x120"}, 160, 120},
      {{"--size", "16384x16384"}, 16384, 16384},
  };
  for (const auto& [arguments, width, height] : cases) {
    ParsedOptions parsed = parseBatchOptions(arguments);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.width, width);
    EXPECT_EQ(parsed.options.height, height);
  }
}

// With --passes auto the fixed count drops to 0, the maximum defaults to 10, and the warm-up stays
// on unless --no-warmup is given.
TEST(BatchOptions, AutoPassesWarmUpAndTheMangohudLog) {
  ParsedOptions parsed = parseBatchOptions({"--passes", "auto"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_TRUE(parsed.options.autoPasses);
  EXPECT_EQ(parsed.options.passes, 0);
  EXPECT_EQ(parsed.options.maxPasses, 10);
  EXPECT_TRUE(parsed.options.warmUp);
  // The = form and the space form are mixed in one line. A maximum of 4 lies inside the 3 to
  // 100000 range that the refused lines pin.
  parsed = parseBatchOptions(
      {"--passes=auto", "--max-passes", "4", "--no-warmup", "--mangohud-log", "log.csv"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_TRUE(parsed.options.autoPasses);
  EXPECT_EQ(parsed.options.maxPasses, 4);
  EXPECT_FALSE(parsed.options.warmUp);
  EXPECT_EQ(parsed.options.mangohudLogPath, "log.csv");
  // A plain count leaves autoPasses false and keeps the number given.
  parsed = parseBatchOptions({"--passes", "2"});
  EXPECT_FALSE(parsed.options.autoPasses);
  EXPECT_EQ(parsed.options.passes, 2);
}

// OpenGL is the default, and the api field holds the lowercase word that was given.
TEST(BatchOptions, ApiChoosesOpenGlOrVulkan) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "gl"},
      {{"--api", "gl"}, "gl"},
      {{"--api", "vulkan", "--validate"}, "vulkan"},
      {{"--api=vulkan"}, "vulkan"},
  };
  for (const auto& [arguments, api] : cases) {
    ParsedOptions parsed = parseBatchOptions(arguments);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.api, api);
  }
}

// --help parses as ok with help set. The usage text must mention each listed option, and the
// compare form, as a substring.
TEST(BatchOptions, HelpAsksForTheUsage) {
  ParsedOptions parsed = parseBatchOptions({"--help"});
  EXPECT_TRUE(parsed.ok);
  EXPECT_TRUE(parsed.help);
  for (const char* option : {"--frame-times", "--passes auto", "--max-passes", "--no-warmup",
                             "--mangohud-log", "compare BASE.json NEW.json"}) {
    EXPECT_NE(batchUsage().find(option), std::string::npos) << option;
  }
}

// Each refused line is paired with part of its error. Only a substring is matched, so rows such as
// "not Auto" check that the bad value is echoed and leave the wording before it to other rows. The
// rows pin these ranges: --passes 1 to 100000 or lowercase auto, --max-passes 3 to 100000 and only
// with auto, and --size 160x120 to 16384x16384 with a lowercase x and exactly two numbers.
TEST(BatchOptions, BadCommandLinesAreRefusedWithTheirReason) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"passes"}, "unexpected argument passes"},
      {{"--passes"}, "--passes needs a value"},
      {{"--passes="}, "--passes needs a value"},
      {{"--passes", "0"}, "--passes needs auto or a whole number from 1 to 100000, not 0"},
      {{"--passes", "Auto"}, "not Auto"},
      {{"--max-passes", "5"}, "--max-passes goes with --passes auto"},
      {{"--passes", "3", "--max-passes", "5"}, "--max-passes goes with --passes auto"},
      {{"--passes", "auto", "--max-passes", "2"},
       "--max-passes needs a whole number from 3 to 100000, not 2"},
      {{"--passes", "auto", "--frames", "30"}, "--passes and --frames exclude each other"},
      {{"--no-warmup=1"}, "--no-warmup takes no value"},
      {{"--validate", "--no-warmup"}, "--no-warmup does not go with it"},
      {{"--validate", "--mangohud-log", "m.csv"}, "--mangohud-log does not go with it"},
      {{"--passes", "-2"}, "not -2"},
      {{"--passes", "3x"}, "not 3x"},
      {{"--passes", "100001"}, "not 100001"},
      {{"--frames", "99999999999"}, "not 99999999999"},
      {{"--frames", "1.5"}, "not 1.5"},
      {{"--passes", "2", "--frames", "30"}, "--passes and --frames exclude each other"},
      {{"--frames", "3", "--frames", "4"}, "--frames is given twice"},
      {{"--no-aa=yes"}, "--no-aa takes no value"},
      {{"--json"}, "--json needs a value"},
      {{"--validate", "--frames", "4"}, "--frames does not go with it"},
      {{"--validate", "--json", "r.json"}, "--json does not go with it"},
      {{"--size"}, "--size needs a value"},
      {{"--size", "1920"}, "--size needs WIDTHxHEIGHT from 160x120 to 16384x16384, not 1920"},
      {{"--size", "1920X1080"}, "not 1920X1080"},
      {{"--size", "159x120"}, "not 159x120"},
      {{"--size", "160x119"}, "not 160x119"},
      {{"--size", "16385x600"}, "not 16385x600"},
      {{"--size", "x1080"}, "not x1080"},
      {{"--size", "1920x"}, "not 1920x"},
      {{"--size", "-800x600"}, "not -800x600"},
      {{"--size", "800x600x1"}, "not 800x600x1"},
      {{"--size", "800x600", "--size", "640x480"}, "--size is given twice"},
      {{"--api"}, "--api needs a value"},
      {{"--api", "opengl"}, "--api needs gl or vulkan, not opengl"},
      {{"--api", "gl", "--api", "vulkan"}, "--api is given twice"},
  };
  // Every row must be refused, and line names the row in the failure message.
  for (const auto& [arguments, reason] : cases) {
    ParsedOptions parsed = parseBatchOptions(arguments);
    std::string line;
    for (const std::string& a : arguments) line += a + " ";
    EXPECT_FALSE(parsed.ok) << line;
    // find rather than equality, so the message may hold more text around the reason, such as the
    // option's name before the value.
    EXPECT_NE(parsed.error.find(reason), std::string::npos) << line << ": " << parsed.error;
    // Each error is a single line with no newline in it.
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << line;
  }
}

}  // namespace
