// The real start-up and frames on the default content: everything a frame draws with was
// made during start-up (on Vulkan: every pipeline), so that no measured frame pays for it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/app_state.h"
#include "app/session.h"
#include "bench/frame_driver.h"
#include "platform/d3d9/device_queries.h"
#include "platform/win32/resource_table.h"
#include "platform/win32/test_controls.h"
#include "tests/support/program_run.h"

namespace {

class StartUpFrames : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(tolvanne::test::buildDir() / "data");
    // 11 frames a pass: both fades, the overlay's rows and every layer.
    setenv("TOLVANNE_CLOCK_STEP_MS", "3350", 1);
    tolvanne::win32::reloadTestControls();
  }
  void TearDown() override {
    unsetenv("TOLVANNE_CLOCK_STEP_MS");
    tolvanne::win32::reloadTestControls();
    std::filesystem::current_path(previous_);
  }
  std::filesystem::path previous_;
};

TEST_P(StartUpFrames, MakeNoPipelineAfterStartUp) {
  // Start-up registers the main window's class, once a process: CTest runs each case in
  // a process of its own.
  static bool startedBefore = false;
  if (startedBefore) GTEST_SKIP() << "one start-up a process; run this case on its own";
  startedBefore = true;
  AppState app;
  app.windowed = 1;
  app.antiAlias = GetParam();
  ASSERT_EQ(startUp(&app, tolvanne::win32::moduleInstance(&tolvanneProgramResources)), 1);
  const std::uint64_t made = tolvanne::d3d9::pipelinesMade(app.device);
  for (int frame = 0; frame < 13; ++frame) renderFrame(&app);
  EXPECT_EQ(app.passCount, 1);
  EXPECT_EQ(tolvanne::d3d9::pipelinesMade(app.device), made);
  releaseAll(&app);
}

INSTANTIATE_TEST_SUITE_P(AntiAliasing, StartUpFrames, testing::Values(1, 0),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param ? std::string("on") : std::string("off");
                         });

}  // namespace
