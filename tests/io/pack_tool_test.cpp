// tolvanne-pack, run as a program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/pack_archive.h"
#include "tests/io/io_test_files.h"
#include "tests/io/tool_runner.h"
#include "tests/support/temp_dir.h"

namespace {

using tolvanne::test::lineCount;
using tolvanne::test::patternBytes;
using tolvanne::test::ProgramResult;
using tolvanne::test::readBytes;
using tolvanne::test::runTool;
using tolvanne::test::TempDir;
using tolvanne::test::writeBytes;

// Passed after --key; UsageErrorsExitTwo makes it malformed by dropping the first digit, or by
// dropping it and appending a 'g'.
const std::string kKey = "000102030405060708090a0b0c0d0e0f101112131415161718191A1B1C1D1E1F";

// Each test starts with a fresh temporary directory holding b.bin (70000 bytes), A.txt (3 bytes)
// and c.dat (10 bytes), and that directory is also the tool's working directory.
class PackTool : public ::testing::Test {
 protected:
  void SetUp() override {
    writeBytes(file("b.bin"), patternBytes(70000, 1));
    writeBytes(file("A.txt"), {'a', 'b', 'c'});
    writeBytes(file("c.dat"), patternBytes(10, 2));
  }
  std::string file(const std::string& name) const { return (dir_.path() / name).string(); }
  ProgramResult pack(const std::vector<std::string>& args) {
    return runTool("tolvanne-pack", args, dir_.path());
  }
  // The name=path form stores c.dat as sub/c.dat; when a key is wanted, --key goes before the
  // archive path.
  ProgramResult createSample(const std::string& archive, bool keyed) {
    std::vector<std::string> args = {"create"};
    if (keyed) args.insert(args.end(), {"--key", kKey});
    args.insert(args.end(),
                {file(archive), file("b.bin"), file("A.txt"), "sub/c.dat=" + file("c.dat")});
    return pack(args);
  }
  TempDir dir_;
};

TEST_F(PackTool, ListShowsTheSortedDirectory) {
  ASSERT_EQ(createSample("a.pac", false).exitCode, 0);
  ProgramResult run = pack({"list", file("a.pac")});
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  // Records: 12 + name + zero each, after the 44-byte header.
  std::uint32_t data = 44 + (12 + 6) + (12 + 6) + (12 + 10);
  // Data starts at 44 + 18 + 18 + 22 = 102, so A.txt sits at 102, b.bin at 105 and sub\c.dat at
  // 102 + 3 + 70000 = 70105; the slash given at creation comes back as a backslash.
  EXPECT_EQ(run.standardOutput, "A.txt\t3\t" + std::to_string(data) + "\n" + "b.bin\t70000\t" +
                                    std::to_string(data + 3) + "\n" + "sub\\c.dat\t10\t" +
                                    std::to_string(data + 70003) + "\n");
  EXPECT_EQ(run.standardError, "");
}

// B.BIN and SUB/C.dat still find b.bin and sub\c.dat, so lookup ignores case and accepts a forward
// slash for the stored backslash; with no output path the entry goes to standard output.
TEST_F(PackTool, ExtractGivesBackTheFileForAnyLookupSpelling) {
  for (bool keyed : {false, true}) {
    SCOPED_TRACE(keyed);
    ASSERT_EQ(createSample("a.pac", keyed).exitCode, 0);
    ProgramResult toFile = pack({"extract", file("a.pac"), "B.BIN", file("out.bin")});
    EXPECT_EQ(toFile.exitCode, 0) << toFile.standardError;
    EXPECT_EQ(readBytes(file("out.bin")), patternBytes(70000, 1));
    ProgramResult toStdout = pack({"extract", file("a.pac"), "SUB/C.dat"});
    EXPECT_EQ(toStdout.exitCode, 0) << toStdout.standardError;
    std::vector<std::uint8_t> expected = patternBytes(10, 2);
    EXPECT_EQ(toStdout.standardOutput, std::string(expected.begin(), expected.end()));
  }
}

// Past the 44-byte header each keyed byte is the plain byte XOR key[p % 32], with p counted from
// the start of the whole file.
TEST_F(PackTool, KeyScramblesTheArchive) {
  ASSERT_EQ(createSample("plain.pac", false).exitCode, 0);
  ASSERT_EQ(createSample("keyed.pac", true).exitCode, 0);
  std::vector<std::uint8_t> plain = readBytes(file("plain.pac"));
  std::vector<std::uint8_t> keyed = readBytes(file("keyed.pac"));
  ASSERT_EQ(plain.size(), keyed.size());
  PackArchive archive;
  ASSERT_EQ(archive.open(file("keyed.pac").c_str()), 0);
  EXPECT_EQ(archive.scrambled, 1);
  for (std::size_t p = 44; p < plain.size(); ++p) {
    ASSERT_EQ(keyed[p], plain[p] ^ archive.key[p % 32]) << p;
  }
  for (int i = 0; i < 32; ++i) EXPECT_EQ(archive.key[i], i);
}

// Each failure exits 1, prints one line on standard error and nothing on standard output; the
// cases include two names that differ only in case and a 260-character name.
TEST_F(PackTool, FailuresExitOneWithOneLine) {
  ASSERT_EQ(createSample("a.pac", false).exitCode, 0);
  writeBytes(file("junk.pac"), {'J', 'U', 'N', 'K'});
  const std::vector<std::vector<std::string>> cases = {
      {"list", file("missing.pac")},
      {"list", file("junk.pac")},
      {"extract", file("a.pac"), "nope"},
      {"extract", file("junk.pac"), "A.txt"},
      {"extract", file("a.pac"), "A.txt", file("no/such/dir/out")},
      {"create", file("b.pac"), file("missing.bin")},
      {"create", file("b.pac"), file("A.txt"), "a.TXT=" + file("c.dat")},
      {"create", file("b.pac"), std::string(260, 'n') + "=" + file("A.txt")},
      {"create", file("no/such/dir/b.pac"), file("A.txt")},
  };
  for (const auto& args : cases) {
    // Without a '/', rfind gives npos and npos + 1 wraps to 0, so the whole argument is kept.
    SCOPED_TRACE(args[0] + " " + args[1].substr(args[1].rfind('/') + 1));
    ProgramResult run = pack(args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(lineCount(run.standardError), 1) << run.standardError;
    EXPECT_EQ(run.standardOutput, "");
  }
}

// Usage errors exit 2 with one line on standard error; standard output is not checked here.
TEST_F(PackTool, UsageErrorsExitTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate", file("a.pac")},
      {"list"},
      {"list", file("a.pac"), "extra"},
      {"extract", file("a.pac")},
      {"create", file("a.pac")},
      {"create", "--key", kKey.substr(1), file("a.pac"), file("A.txt")},
      {"create", "--key", kKey.substr(1) + "g", file("a.pac"), file("A.txt")},
      {"create", "--key"},
  };
  for (const auto& args : cases) {
    // An empty argument list has no command to trace.
    SCOPED_TRACE(args.empty() ? "" : args[0]);
    ProgramResult run = pack(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(lineCount(run.standardError), 1) << run.standardError;
  }
}

}  // namespace
