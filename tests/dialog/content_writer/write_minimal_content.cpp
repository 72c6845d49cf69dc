// Writes the smallest content the program starts with into the folder it is given, for
// runs whose checks do not depend on what is drawn.
#include <cstdio>
#include <filesystem>

#include "tests/support/minimal_content.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  std::filesystem::create_directories(argv[1]);
  tolvanne::test::writeMinimalContent(argv[1]);
  return 0;
}
