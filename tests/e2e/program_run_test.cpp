// The real program, run headless with the test controls.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

using tolvanne::test::buildDir;
using tolvanne::test::ProgramResult;
using tolvanne::test::runProgram;
using tolvanne::test::TempDir;

std::map<std::string, std::string> headless() {
  return {{"SDL_VIDEODRIVER", "offscreen"}, {"SDL_AUDIODRIVER", "dummy"}, {"TOLVANNE_DIALOG", "ok"}};
}

ProgramResult runBench(std::map<std::string, std::string> environment,
                       const std::filesystem::path& workingDir) {
  for (const auto& [name, value] : headless()) environment.emplace(name, value);
  return runProgram(buildDir() / "tolvanne-bench", {}, environment, workingDir);
}

TEST(ProgramRun, EscEndsTheRunAfterExactlyTheAskedFrames) {
  TempDir dir;
  ProgramResult result = runBench({{"TOLVANNE_CLOCK_STEP_MS", "335"},
                                   {"TOLVANNE_ESCAPE_AFTER_FRAMES", "203"},
                                   {"TOLVANNE_CAPTURE", dir.path().string()},
                                   {"TOLVANNE_CAPTURE_FRAMES", "1,203,204"}},
                                  dir.path());
  EXPECT_EQ(result.exitCode, 1) << result.standardError;
  EXPECT_EQ(result.standardError.find("Error!!"), std::string::npos) << result.standardError;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "frame-000001.png"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "frame-000203.png"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "frame-000204.png"));
}

TEST(ProgramRun, CancelEndsAtOnceWithoutAnyBox) {
  TempDir dir;
  ProgramResult result = runBench({{"TOLVANNE_DIALOG", "cancel"},
                                   {"TOLVANNE_CAPTURE", dir.path().string()},
                                   {"TOLVANNE_CAPTURE_FRAMES", "1"}},
                                  dir.path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.standardError.find("Error!!"), std::string::npos) << result.standardError;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "frame-000001.png"));
}

TEST(ProgramRun, FullScreenWithoutAn800x600ModeFailsStartUp) {
  // The offscreen display has a single 1024 x 768 mode.
  TempDir dir;
  ProgramResult result = runBench({{"TOLVANNE_DIALOG_CHOOSE", "fullscreen"}}, dir.path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.standardError.find("Error!!: 初期化に失敗しました\n"), std::string::npos)
      << result.standardError;
}

TEST(ProgramRun, NoVideoDriverFailsStartUpInsteadOfRunningInvisibly) {
  TempDir dir;
  std::map<std::string, std::string> environment = {{"SDL_VIDEODRIVER", ""},
                                                     {"DISPLAY", ""},
                                                     {"WAYLAND_DISPLAY", ""}};
  ProgramResult result = runBench(environment, dir.path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.standardError.find("Error!!: 初期化に失敗しました"), std::string::npos)
      << result.standardError;
}

}  // namespace
