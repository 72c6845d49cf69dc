/*
 * Checks renderFrame's pass bookkeeping and the states a frame leaves on the device, each on a
 * device started in SetUp; TearDown clears the escape variable, reloads the test controls and
 * releases everything.
 */
#include "bench/frame_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/session.h"
#include "platform/win32/test_controls.h"
#include "tests/app/app_fixture.h"

namespace {

class FrameDriver : public testing::Test {
 protected:
  void SetUp() override {
    app_ = tolvanne::test::startDevice();
    ASSERT_TRUE(app_);
  }
  void TearDown() override {
    unsetenv("TOLVANNE_ESCAPE_AFTER_FRAMES");
    tolvanne::win32::reloadTestControls();
    releaseAll(app_.get());
  }
  std::unique_ptr<AppState> app_;
};

TEST_F(FrameDriver, FirstFrameOfAPassScoresTwoAndCountsItself) {
  // A pass started now is far from its end, so this frame does not close it.
  app_->passStart = timeGetTime();
  EXPECT_EQ(renderFrame(app_.get()), 1);
  EXPECT_EQ(app_->frameCount, 1);
  EXPECT_EQ(app_->currentScore, 2);
  EXPECT_EQ(app_->passCount, 0);
}

TEST_F(FrameDriver, AStallPastTheTimelineClosesThePassOnThatFrame) {
  // Frame 2010 of a pass begun 40 s ago: this frame closes it, the counter restarts and a new pass
  // begins within a second.
  app_->frameCount = 2009;
  app_->passStart = timeGetTime() - 40000;
  EXPECT_EQ(renderFrame(app_.get()), 1);
  EXPECT_EQ(app_->passCount, 1);
  EXPECT_EQ(app_->scoreTotal, 6000);  // 2010 frames
  EXPECT_EQ(app_->bestScore, 6000);
  EXPECT_EQ(app_->frameCount, 0);
  EXPECT_LT(static_cast<std::int32_t>(timeGetTime() - app_->passStart), 1000);
}

TEST_F(FrameDriver, EscHeldWhileAPassEndsStillClosesThePass) {
  // Esc is reported from the frame about to be presented, so renderFrame returns 0 on the same
  // frame that closes the 33.5 s pass.
  setenv("TOLVANNE_ESCAPE_AFTER_FRAMES",
         std::to_string(tolvanne::win32::presentedFrames() + 1).c_str(), 1);
  tolvanne::win32::reloadTestControls();
  app_->frameCount = 334;
  app_->passStart = timeGetTime() - 33500;
  EXPECT_EQ(renderFrame(app_.get()), 0);
  EXPECT_EQ(app_->passCount, 1);
  EXPECT_EQ(app_->averageScore, 1000);
}

TEST_F(FrameDriver, LeavesTheDepthTestOffAndBlendingAsSetUp) {
  app_->passStart = timeGetTime();
  renderFrame(app_.get());
  DWORD value = 0;
  app_->device->GetRenderState(D3DRS_ZENABLE, &value);
  EXPECT_EQ(value, D3DZB_FALSE);
  app_->device->GetRenderState(D3DRS_ZWRITEENABLE, &value);
  EXPECT_EQ(value, static_cast<DWORD>(TRUE));
  app_->device->GetRenderState(D3DRS_MULTISAMPLEANTIALIAS, &value);
  EXPECT_EQ(value, static_cast<DWORD>(FALSE));
  app_->device->GetRenderState(D3DRS_SRCBLEND, &value);
  EXPECT_EQ(value, static_cast<DWORD>(D3DBLEND_SRCALPHA));
}

}  // namespace
