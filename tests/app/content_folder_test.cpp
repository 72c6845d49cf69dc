// Where a run finds its content: what counts as content, and the data folder of an
// installed tree and of the build tree.
#include "app/content_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tolvanne::test::TempDir;

void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

TEST(ContentFolder, AnyContentFileOrTheArchiveCounts) {
  for (const char* name : {"DataC.pac", "Scene.lmf", "BG.bmp", "Chip.bmp", "BGM.wav"}) {
    TempDir dir;
    touch(dir.path() / name);
    EXPECT_TRUE(holdsContent(dir.path())) << name;
  }
  TempDir other;
  touch(other.path() / "readme.txt");
  fs::create_directory(other.path() / "Scene.lmf");  // a folder of that name is not the file
  EXPECT_FALSE(holdsContent(other.path()));
  EXPECT_FALSE(holdsContent(other.path() / "missing"));
}

TEST(ContentFolder, InstalledShareFolderFirstThenDataBesideTheProgram) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // relative to the prefix
    std::string expected;            // relative to the prefix; empty: none
  };
  const Case cases[] = {
      {"installed", {"share/tolvanne-bench/DataC.pac"}, "share/tolvanne-bench"},
      {"build tree", {"bin/data/DataC.pac"}, "bin/data"},
      {"both", {"share/tolvanne-bench/DataC.pac", "bin/data/DataC.pac"}, "share/tolvanne-bench"},
      {"loose files installed", {"share/tolvanne-bench/Scene.lmf"}, "share/tolvanne-bench"},
      {"empty share folder", {"share/tolvanne-bench/reference/a.png"}, ""},
      {"nothing", {}, ""},
  };
  for (const Case& c : cases) {
    TempDir prefix;
    for (const std::string& file : c.files) touch(prefix.path() / file);
    const fs::path program = prefix.path() / "bin" / "tolvanne-bench";
    const fs::path found = dataFolderFor(program);
    EXPECT_EQ(found, c.expected.empty() ? fs::path() : prefix.path() / c.expected) << c.name;
  }
  EXPECT_EQ(dataFolderFor(fs::path()), fs::path());
  EXPECT_EQ(installedShareFolder("/opt/x/bin/tolvanne-batch"),
            fs::path("/opt/x/share/tolvanne-bench"));
}

}  // namespace
