// Runs a built program of the project with extra environment variables and collects
// its exit status and standard error.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tolvanne::test {

struct ProgramResult {
  int exitCode = -1;  // -1 when it did not exit by itself within the time limit
  std::string standardOutput;
  std::string standardError;
  long peakKilobytes = 0;  // the program's largest resident size
};

// The build folder of the running test (TOLVANNE_BUILD_DIR).
std::filesystem::path buildDir();

ProgramResult runProgram(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment,
                         const std::filesystem::path& workingDir, int timeoutSeconds = 120);

}  // namespace tolvanne::test
