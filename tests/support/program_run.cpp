/*
 * Runs a program in a forked child with its output sent to files in a temporary folder, and polls
 * for its end under a deadline. It then reads back the exit code, the peak memory and both
 * outputs.
 */
#include "tests/support/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/temp_dir.h"

namespace tolvanne::test {
namespace {

// A file that cannot be opened yields an empty string.
std::string readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::filesystem::path buildDir() {
  const char* dir = std::getenv("TOLVANNE_BUILD_DIR");
  return dir ? dir : ".";
}

ProgramResult runProgram(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment,
                         const std::filesystem::path& workingDir, int timeoutSeconds) {
  TempDir outputs;
  std::filesystem::path out = outputs.path() / "stdout";
  std::filesystem::path err = outputs.path() / "stderr";
  pid_t child = fork();
  if (child == 0) {
    // Only the child redirects: stdin comes from /dev/null, and stdout and stderr go into the
    // parent's temporary files.
    int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int nullFd = open("/dev/null", O_RDONLY);
    dup2(nullFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    // Exit codes 126 and 127 tell a failed chdir apart from a failed execv.
    if (chdir(workingDir.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    std::string path = program.string();
    argv.push_back(path.data());
    // execv takes non-const char*, so the arguments are copied into strings it may point into.
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  ProgramResult result;
  if (child < 0) return result;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  rusage usage{};
  for (;;) {
    // WNOHANG returns at once, so the loop checks every 20 ms until the child ends or the deadline
    // passes.
    pid_t done = wait4(child, &status, WNOHANG, &usage);
    if (done == child) {
      if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // After SIGKILL, the blocking wait reaps the child. exitCode stays -1, as it does for any
      // death by signal.
      kill(child, SIGKILL);
      wait4(child, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // ru_maxrss is in kilobytes on Linux.
  result.peakKilobytes = usage.ru_maxrss;
  result.standardOutput = readWhole(out);
  result.standardError = readWhole(err);
  return result;
}

}  // namespace tolvanne::test
