// A Vulkan device on a real window (the test tolvanne_d3d9_vk_window runs this on an X
// server of its own; skipped headless, where SDL's drivers offer no Vulkan surfaces).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/d3d9/device_queries.h"
#include "platform/win32/window_sdl.h"
#include "tests/d3d9_vk/vulkan_fixture.h"
#include "tests/support/headless_device.h"

namespace tolvanne::test {
namespace {

TEST(VulkanWindow, PresentsWithoutWaitingForTheDisplayAndFollowsTheWindowsSize) {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (!driver || std::strcmp(driver, "x11") != 0) {
    GTEST_SKIP() << "needs a display: runs as the test tolvanne_d3d9_vk_window on Xvfb";
  }
  setenv("TOLVANNE_API", "vulkan", 1);
  std::string error;
  std::unique_ptr<HeadlessDevice> made =
      HeadlessDevice::create({D3DMULTISAMPLE_4_SAMPLES, TRUE}, &error);
  unsetenv("TOLVANNE_API");
  ASSERT_NE(made, nullptr) << error;
  IDirect3DDevice9* d = made->device();
  d3d9::DriverIdentity identity = d3d9::driverIdentity(d);
  EXPECT_EQ(identity.api, "Vulkan");
  EXPECT_TRUE(identity.presentMode == "immediate" || identity.presentMode == "mailbox")
      << identity.presentMode;
  auto frames = [&](int count) {
    for (int frame = 0; frame < count; ++frame) {
      EXPECT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000, 1.0f, 0),
                D3D_OK);
      EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
  };
  frames(5);
  EXPECT_GT(d3d9::apiCallCounts(d).lastFrame, 0u);
  // The window shows the picture scaled to its new size, in bars of another shape.
  SDL_SetWindowSize(win32::sdlWindowOf(made->window()), 500, 300);
  frames(3);
  d3d9::BackBufferImage picture = d3d9::readBackBuffer(d);
  EXPECT_EQ(picture.width, 800);
  EXPECT_EQ(picture.rgba[0], 255);
}

}  // namespace
}  // namespace tolvanne::test
