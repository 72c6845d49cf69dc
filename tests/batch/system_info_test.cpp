// What a result says about its machine: the readers of the system's files, and Mesa's
// shader cache as the environment places it and as the disk holds it.
#include "batch/system_info.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "batch/program_version.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tolvanne::test::TempDir;

// The PRETTY_NAME value is taken without its double or single quotes, or as it stands when
// unquoted. The name is empty when the key is absent.
TEST(SystemInfo, ReadersOfTheSystemFiles) {
  EXPECT_EQ(osPrettyName("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
                         "(bookworm)\"\nID=debian\n"),
            "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(osPrettyName("PRETTY_NAME=Arch\n"), "Arch");
  EXPECT_EQ(osPrettyName("PRETTY_NAME='Fedora Linux 40'\n"), "Fedora Linux 40");
  EXPECT_EQ(osPrettyName("NAME=x\n"), "");

  // The first "model name" value wins, even though a later processor lists another. Text with no
  // such line gives an empty name.
  EXPECT_EQ(cpuModelName("processor\t: 0\nvendor_id\t: GenuineIntel\nmodel\t\t: 85\n"
                         "model name\t: Intel(R) Xeon(R) Gold 6148\nprocessor\t: 1\n"
                         "model name\t: other\n"),
            "Intel(R) Xeon(R) Gold 6148");
  EXPECT_EQ(cpuModelName("processor\t: 0\nCPU part\t: 0xd08\n"), "");

  // The MemTotal kB figure is turned into bytes: 24683612 * 1024. Without a MemTotal line the
  // result is 0.
  EXPECT_EQ(memTotalBytes("MemTotal:       24683612 kB\nMemFree:  1 kB\n"), 24683612LL * 1024);
  EXPECT_EQ(memTotalBytes("MemFree:  1 kB\n"), 0);

  EXPECT_FALSE(programVersion().empty());
  EXPECT_FALSE(projectVersion().empty());
}

// The cases show the order. MESA_SHADER_CACHE_DIR beats XDG_CACHE_HOME, which beats HOME/.cache,
// and MESA_GLSL_CACHE_DIR is honoured too. Either disable variable set to "true" or "Yes" disables
// the cache and leaves the folder empty, while "0" does not.
TEST(SystemInfo, ShaderCacheLocationFollowsMesasVariables) {
  struct Case {
    std::map<std::string, std::string> variables;
    bool disabled;
    std::string folder;
  };
  const Case cases[] = {
      {{{"HOME", "/home/u"}}, false, "/home/u/.cache"},
      {{{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "/x"}}, false, "/x"},
      {{{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "/x"}, {"MESA_SHADER_CACHE_DIR", "/m"}},
       false,
       "/m"},
      {{{"HOME", "/home/u"}, {"MESA_GLSL_CACHE_DIR", "/g"}}, false, "/g"},
      {{{"HOME", "/home/u"}, {"MESA_SHADER_CACHE_DISABLE", "true"}}, true, ""},
      {{{"HOME", "/home/u"}, {"MESA_SHADER_CACHE_DISABLE", "0"}}, false, "/home/u/.cache"},
      {{{"HOME", "/home/u"}, {"MESA_GLSL_CACHE_DISABLE", "Yes"}}, true, ""},
  };
  for (const Case& c : cases) {
    // The lookup is given as a function, so each case sets its own variables without touching the
    // process environment. Unset names return nullptr, as getenv would.
    const ShaderCacheLocation location = shaderCacheLocation([&](const char* name) -> const char* {
      auto found = c.variables.find(name);
      return found == c.variables.end() ? nullptr : found->second.c_str();
    });
    EXPECT_EQ(location.disabled, c.disabled) << c.folder;
    EXPECT_EQ(location.folder.string(), c.folder);
  }
}

// Creates any missing parent folders, then writes count bytes of 'x'.
void writeBytes(const fs::path& path, std::size_t count) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(count, 'x');
}

TEST(SystemInfo, ShaderCacheStateCountsItsEntries) {
  TempDir dir;
  ShaderCacheLocation location;
  location.folder = dir.path();
  // A folder without mesa_shader_cache inside counts as empty.
  EXPECT_EQ(shaderCacheState(location).state, "empty");  // no cache folder yet

  // Mesa's index file alone: still empty.
  writeBytes(dir.path() / "mesa_shader_cache" / "index", 1310728);
  ShaderCacheState cache = shaderCacheState(location);
  EXPECT_EQ(cache.state, "empty");
  EXPECT_EQ(cache.directory, (dir.path() / "mesa_shader_cache").string());
  EXPECT_EQ(cache.files, 0);

  // Entries in subfolders are counted, and their sizes are summed: 1000 + 500 = 1500 bytes.
  writeBytes(dir.path() / "mesa_shader_cache" / "0a" / "b1c2", 1000);
  writeBytes(dir.path() / "mesa_shader_cache" / "ff" / "d3e4", 500);
  cache = shaderCacheState(location);
  EXPECT_EQ(cache.state, "warm");
  EXPECT_EQ(cache.files, 2);
  EXPECT_EQ(cache.bytes, 1500);

  location.disabled = true;
  // Disabled overrides what the disk holds.
  EXPECT_EQ(shaderCacheState(location).state, "disabled");
}

}  // namespace
