// Runs a built tool from build/tools and collects its exit status and output.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace tolvanne::test {

inline ProgramResult runTool(const std::string& tool, const std::vector<std::string>& args,
                             const std::filesystem::path& workingDir) {
  return runProgram(buildDir() / "tools" / tool, args, {}, workingDir, 60);
}

inline int lineCount(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

}  // namespace tolvanne::test
