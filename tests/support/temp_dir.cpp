/*
 * mkdtemp makes a uniquely named folder. The destructor removes it recursively and ignores errors,
 * so it never throws.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <string>

namespace tolvanne::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tolvanne-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace tolvanne::test
