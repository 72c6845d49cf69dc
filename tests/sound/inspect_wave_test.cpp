// tolvanne-inspect wave: the header walk and the positioning of the player, as JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/sound/wave_files.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tolvanne::test;

// The inspector is run as a separate program from the build tree, so its exit code and both output
// streams can be checked.
std::filesystem::path inspector() { return buildDir() / "tools" / "tolvanne-inspect"; }

TEST(InspectWave, PrintsTheWalkedFormatAndData) {
  TempDir folder;
  // An 18-byte fmt body and a LIST chunk sit before the data: 12 for the RIFF header, 8 + 18 for
  // fmt, 8 + 10 for LIST and 8 for the data header give dataOffset 64.
  writeFile(folder.path() / "a.wav",
            riffWave({chunk("fmt ", fmtBody({2, 44100, 16}, 18)), chunk("LIST", Bytes(10, 1)),
                      chunk("data", Bytes(2 * 176400, 0))}));
  ProgramResult result = runProgram(inspector(), {"wave", "a.wav"}, {}, folder.path(), 60);
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  // averageBytesPerSecond is 44100 × 4, with blockAlign being 2 channels × 16 bits / 8; dataSize
  // is two seconds of that, 352800.
  nlohmann::ordered_json expected = {{"formatTag", 1},
                                     {"channels", 2},
                                     {"samplesPerSecond", 44100},
                                     {"averageBytesPerSecond", 176400},
                                     {"blockAlign", 4},
                                     {"bitsPerSample", 16},
                                     {"dataOffset", 64},
                                     {"dataSize", 352800},
                                     {"bytesPerSecond", 176400}};
  // ordered_json keeps its keys in the order given, so the compact dump has to match the tool's
  // output byte for byte, followed by one newline.
  EXPECT_EQ(result.standardOutput, expected.dump() + "\n");

  // 1000 ms is one second, or 176400 bytes; 60000 ms lies past the data and stops at its end,
  // 352800.
  result = runProgram(inspector(), {"wave", "a.wav", "--position", "1000"}, {}, folder.path(), 60);
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(nlohmann::json::parse(result.standardOutput)["dataPosition"], 176400);
  result = runProgram(inspector(), {"wave", "a.wav", "--position", "60000"}, {}, folder.path(), 60);
  EXPECT_EQ(nlohmann::json::parse(result.standardOutput)["dataPosition"], 352800);
}

TEST(InspectWave, RefusedFileGivesExitOneAndOneLine) {
  TempDir folder;
  writeFile(folder.path() / "nofmt.wav", riffWave({chunk("data", Bytes(40, 0))}));
  for (const char* name : {"nofmt.wav", "missing.wav"}) {
    ProgramResult result = runProgram(inspector(), {"wave", name}, {}, folder.path(), 60);
    EXPECT_EQ(result.exitCode, 1) << name;
    EXPECT_EQ(result.standardOutput, "") << name;
    ASSERT_FALSE(result.standardError.empty()) << name;
    // The first newline is the last character, so the refusal is exactly one line.
    EXPECT_EQ(result.standardError.find('\n'), result.standardError.size() - 1) << name;
    EXPECT_NE(result.standardError.find(name), std::string::npos) << result.standardError;
  }
  // A position that is not a number is a usage error with exit code 2, which keeps it apart from a
  // refused file.
  ProgramResult usage =
      runProgram(inspector(), {"wave", "nofmt.wav", "--position", "x"}, {}, folder.path(), 60);
  EXPECT_EQ(usage.exitCode, 2);
}

}  // namespace
