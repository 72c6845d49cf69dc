// The real program with damaged or hostile content files: each one refused is named with
// the reason on standard error, start-up fails through its boxes when nothing else can
// stand in, and nothing waits, aborts or takes gigabytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tolvanne::test::buildDir;
using tolvanne::test::ProgramResult;
using tolvanne::test::TempDir;

const std::string kStartUpFailed = "Error!!: 初期化に失敗しました\n";

std::string openFailed(const std::string& name) {
  return "Error!!: ファイルのオープンに失敗しました \"" + name + "\"\n";
}

ProgramResult runBench(const fs::path& workingDir, int timeoutSeconds = 120) {
  return tolvanne::test::runProgram(buildDir() / "tolvanne-bench", {},
                                    {{"SDL_VIDEODRIVER", "offscreen"},
                                     {"SDL_AUDIODRIVER", "dummy"},
                                     {"TOLVANNE_DIALOG", "ok"},
                                     {"TOLVANNE_ESCAPE_AFTER_FRAMES", "2"}},
                                    workingDir, timeoutSeconds);
}

// Links to the build's loose content files.
void linkContent(const fs::path& dir, std::initializer_list<const char*> names) {
  for (const char* name : names) fs::create_symlink(buildDir() / "content" / name, dir / name);
}

// The first `bytes` bytes of a file of the build.
void writeHead(const fs::path& from, std::size_t bytes, const fs::path& to) {
  std::ifstream in(from, std::ios::binary);
  std::string head(bytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(bytes));
  head.resize(static_cast<std::size_t>(in.gcount()));
  std::ofstream(to, std::ios::binary) << head;
}

// The lines (or line beginnings), in this order, each at the start of a line of `text`.
void expectLinesInOrder(const std::string& text, const std::vector<std::string>& lines) {
  std::size_t from = 0;
  for (const std::string& line : lines) {
    std::size_t at = text.find(line, from);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << "in:\n" << text;
    ASSERT_TRUE(at == 0 || text[at - 1] == '\n') << line;
    from = at + line.size();
  }
}

TEST(DamagedContentRun, DamagedSceneWaveAndArchiveAreNamedWithTheirReason) {
  struct Case {
    const char* what;
    void (*make)(const fs::path& dir);
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a scene cut short",
       [](const fs::path& dir) {
         linkContent(dir, {"BG.bmp", "Chip.bmp", "BGM.wav"});
         writeHead(buildDir() / "content" / "Scene.lmf", 5000, dir / "Scene.lmf");
       },
       {"Scene.lmf: refused: chunk '", openFailed("Scene.lmf"), kStartUpFailed}},
      {"a WAVE file without its data chunk",
       [](const fs::path& dir) {
         linkContent(dir, {"Scene.lmf", "BG.bmp", "Chip.bmp"});
         writeHead(buildDir() / "content" / "BGM.wav", 36, dir / "BGM.wav");  // RIFF and fmt
       },
       {"BGM.wav: refused: no \"data\" chunk\n", openFailed("BGM.wav"), kStartUpFailed}},
      {"an archive cut inside its header",
       [](const fs::path& dir) {
         writeHead(buildDir() / "data" / "DataC.pac", 30, dir / "DataC.pac");
       },
       {"DataC.pac: refused: the header is cut short\n", openFailed("BG.bmp"), kStartUpFailed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.make(dir.path());
    ProgramResult run = runBench(dir.path());
    EXPECT_EQ(run.exitCode, 1) << run.standardError;
    expectLinesInOrder(run.standardError, c.lines);
    EXPECT_EQ(run.standardError.find("Sanitizer"), std::string::npos) << run.standardError;
  }
}

TEST(DamagedContentRun, RawImageHeaderAskingForGigabytesFailsStartUpWithItsBoxes) {
  // Twelve bytes declaring 16 384 x 16 384: no texture is made for rows the file does not
  // hold, so start-up fails as for a missing picture, in little memory (0.2 GB for the
  // default content; the texture and its chain alone would be 1.3 GB, twice).
  TempDir dir;
  linkContent(dir.path(), {"Scene.lmf", "Chip.bmp", "BGM.wav"});
  std::ofstream(dir.path() / "BG.bmp", std::ios::binary)
      << std::string("TEYL\x00\x40\x00\x00\x00\x40\x00\x00", 12);
  ProgramResult run = runBench(dir.path());
  EXPECT_EQ(run.exitCode, 1) << run.standardError;
  expectLinesInOrder(run.standardError,
                     {"BG.bmp: refused: 16384 x 16384 pixels need 1073741824 bytes of rows, the "
                      "file holds 0\n",
                      openFailed("BG.bmp"), kStartUpFailed});
  EXPECT_LT(run.peakKilobytes, 1024 * 1024) << "KiB at peak";
  EXPECT_EQ(run.standardError.find("Sanitizer"), std::string::npos) << run.standardError;
}

TEST(DamagedContentRun, FifosInPlaceOfLooseFilesArePassedOverWithoutWaiting) {
  // Nothing ever writes into them: a loader that opened one as a file would wait forever.
  TempDir dir;
  fs::create_symlink(buildDir() / "data" / "DataC.pac", dir.path() / "DataC.pac");
  for (const char* name : {"Scene.lmf", "BG.bmp", "Chip.bmp", "BGM.wav"}) {
    ASSERT_EQ(mkfifo((dir.path() / name).c_str(), 0600), 0) << name;
  }
  ProgramResult run = runBench(dir.path(), 90);
  EXPECT_EQ(run.exitCode, 1) << "killed at the time limit, or failed:\n" << run.standardError;
  EXPECT_EQ(run.standardError.find("Error!!"), std::string::npos) << run.standardError;
  expectLinesInOrder(run.standardError, {"BG.bmp: refused: not a regular file\n",
                                         "Chip.bmp: refused: not a regular file\n",
                                         "Scene.lmf: refused: cannot open \"Scene.lmf\": not a "
                                         "regular file\n",
                                         "BGM.wav: refused: not a regular file\n"});
}

}  // namespace
