// tolvanne-inspect image, run as a program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/io/io_test_files.h"
#include "tests/io/tool_runner.h"
#include "tests/support/temp_dir.h"

namespace {

using tolvanne::test::lineCount;
using tolvanne::test::ProgramResult;
using tolvanne::test::put32;
using tolvanne::test::runTool;
using tolvanne::test::TempDir;
using tolvanne::test::writeBytes;

// Builds a raw image: the magic "TEYL", then width at offset 4 and height at offset 8 in
// little-endian order, then pixels * 4 bytes of 0x7F. For example, rawHeader(2, 3, 6) is 12 + 24 =
// 36 bytes.
std::vector<std::uint8_t> rawHeader(std::uint32_t width, std::uint32_t height, std::size_t pixels) {
  std::vector<std::uint8_t> bytes = {'T', 'E', 'Y', 'L', 0, 0, 0, 0, 0, 0, 0, 0};
  put32(&bytes, 4, width);
  put32(&bytes, 8, height);
  bytes.resize(bytes.size() + pixels * 4, 0x7F);
  return bytes;
}

TEST(InspectImage, PrintsTheSidesAndTheTextureEdge) {
  struct Case {
    std::uint32_t width, height;
    const char* json;
  };
  // In each case the edge is the smallest power of two that covers the larger side: 300 gives 512,
  // 256 stays 256, and 1 stays 1.
  const Case cases[] = {{300, 200, R"({"width":300,"height":200,"edge":512})"},
                        {1, 1, R"({"width":1,"height":1,"edge":1})"},
                        {256, 100, R"({"width":256,"height":100,"edge":256})"}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // The file holds exactly width * height pixels, so only the reported sides and edge are under
    // test.
    writeBytes(dir.path() / "image.raw", rawHeader(c.width, c.height, c.width * c.height));
    ProgramResult run = runTool("tolvanne-inspect", {"image", "image.raw"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(run.standardOutput, std::string(c.json) + "\n");
  }
}

TEST(InspectImage, RefusesWhatIsNotARawImageWithOneLine) {
  TempDir dir;
  // The cases are a file with another magic, a header cut after 2 of its 8 size bytes, a zero
  // width, a height of 0xFFFFFFFF, 100000 pixels declared but 4 present, and a file never written.
  writeBytes(dir.path() / "bitmap.bmp", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  writeBytes(dir.path() / "cut.raw", {'T', 'E', 'Y', 'L', 4, 0});
  writeBytes(dir.path() / "zero.raw", rawHeader(0, 4, 0));
  writeBytes(dir.path() / "negative.raw", rawHeader(4, 0xFFFFFFFF, 0));
  writeBytes(dir.path() / "huge.raw", rawHeader(100000, 1, 4));
  for (const char* file :
       {"bitmap.bmp", "cut.raw", "zero.raw", "negative.raw", "huge.raw", "missing.raw"}) {
    SCOPED_TRACE(file);
    ProgramResult run = runTool("tolvanne-inspect", {"image", file}, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardOutput, "");
    // A refusal must be a single line on standard error, with nothing on standard output.
    EXPECT_EQ(lineCount(run.standardError), 1) << run.standardError;
  }
  // Without a file argument the tool exits with 2, apart from the 1 used for refusals.
  ProgramResult usage = runTool("tolvanne-inspect", {"image"}, dir.path());
  EXPECT_EQ(usage.exitCode, 2);
}

}  // namespace
