// Frames: at most two in flight, the stream ring's segments, the present mode choice,
// the call counter, and presenting into a real window (under an X server of its own).
#include <SDL.h>
#include <SDL_vulkan.h>

#include <cstring>
#include <string>

#include "tests/d3d9_vk/vulkan_fixture.h"

namespace tolvanne::test {
namespace {

using namespace d3d9::vk;

class VulkanFrames : public VulkanTest {};

TEST_F(VulkanFrames, AFrameSlotIsReusedOnlyAfterItsFrameHasFinished) {
  std::string error;
  for (int frame = 0; frame < 6; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    int slot = frames_.current;
    EXPECT_EQ(slot, frame % kFramesInFlight);
    clear(frame % 2 ? 0xFFFF0000 : 0xFF0000FF);
    // Starting the slot waited for its previous frame: the slot's fence is not pending.
    EXPECT_FALSE(frames_.slots[static_cast<std::size_t>(slot)].pending);
    ASSERT_TRUE(presentFrame(context_, frames_, target_, &error)) << error;
    EXPECT_TRUE(frames_.slots[static_cast<std::size_t>(slot)].pending);
    EXPECT_GT(context_.calls.lastFrame, 0u);
    EXPECT_EQ(context_.calls.sincePresent, 0u);
  }
  EXPECT_EQ(frames_.presented, 6u);
  // The last frame's picture is what a capture reads.
  expectPixel(readBack(), 3, 3, {255, 0, 0, 255});
}

TEST_F(VulkanFrames, RingSegmentsBelongToTheirSlotAndAreNeverOverrun) {
  const VkDeviceSize segment = ring_.segmentSize;
  VkDeviceSize offset = 0;
  void* at = nullptr;
  std::string error;
  for (int frame = 0; frame < 4; ++frame) {
    commands();  // starts the frame and its part of the ring
    int slot = frames_.current;
    ASSERT_TRUE(allocateInRing(ring_, 3, &offset, &at));
    EXPECT_EQ(offset, segment * static_cast<VkDeviceSize>(slot));
    ASSERT_TRUE(allocateInRing(ring_, 100, &offset, &at));
    EXPECT_EQ(offset % ring_.alignment, 0u);
    EXPECT_EQ(offset, segment * static_cast<VkDeviceSize>(slot) + ring_.alignment);
    EXPECT_EQ(static_cast<std::uint8_t*>(at) - static_cast<std::uint8_t*>(ring_.buffer.mapped),
              static_cast<std::ptrdiff_t>(offset));
    ASSERT_TRUE(presentFrame(context_, frames_, target_, &error)) << error;
  }
  commands();
  EXPECT_FALSE(allocateInRing(ring_, segment + 1, &offset, &at));
  ASSERT_TRUE(allocateInRing(ring_, segment - ring_.alignment - 1, &offset, &at));
  EXPECT_TRUE(allocateInRing(ring_, ring_.alignment, &offset, &at));  // the last bytes
  EXPECT_FALSE(allocateInRing(ring_, 1, &offset, &at));
}

TEST(VulkanPresentMode, ImmediateThenMailboxThenFifoWithAWarning) {
  struct Case {
    std::vector<VkPresentModeKHR> offered;
    VkPresentModeKHR chosen;
    bool capped;
  };
  const Case cases[] = {
      {{VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR},
       VK_PRESENT_MODE_IMMEDIATE_KHR,
       false},
      {{VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR}, VK_PRESENT_MODE_MAILBOX_KHR, false},
      {{VK_PRESENT_MODE_FIFO_RELAXED_KHR, VK_PRESENT_MODE_FIFO_KHR},
       VK_PRESENT_MODE_FIFO_KHR,
       true},
  };
  for (const Case& c : cases) {
    bool capped = false;
    EXPECT_EQ(choosePresentMode(c.offered, &capped), c.chosen);
    EXPECT_EQ(capped, c.capped);
  }
}

// Runs where SDL has a real display (the suite's X server run); skipped headless, where
// the offscreen video driver offers no Vulkan surface.
TEST(VulkanWindow, PresentsIntoTheWindowWithoutWaitingForTheDisplay) {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (!driver || std::strcmp(driver, "offscreen") == 0) {
    GTEST_SKIP() << "needs a display: runs as the test tolvanne_d3d9_vk_window on Xvfb";
  }
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("vulkan", 0, 0, 320, 240, SDL_WINDOW_VULKAN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  ContextOptions options;
  options.window = window;
  options.validation = true;
  Context context;
  std::string error;
  ASSERT_TRUE(createContext(options, &context, &error)) << error;
  EXPECT_TRUE(context.surface != VK_NULL_HANDLE);
  RenderTarget target;
  Frames frames;
  ASSERT_TRUE(createRenderTarget(context, 160, 120, 4, true, &target, &error)) << error;
  ASSERT_TRUE(createFrames(context, target, window, &frames, &error)) << error;
  EXPECT_TRUE(frames.swapchain.swapchain != VK_NULL_HANDLE);
  EXPECT_TRUE(frames.swapchain.presentMode == VK_PRESENT_MODE_IMMEDIATE_KHR ||
              frames.swapchain.presentMode == VK_PRESENT_MODE_MAILBOX_KHR)
      << frames.swapchain.presentMode;
  EXPECT_EQ(frames.swapchain.extent.width, 320u);
  EXPECT_EQ(frames.swapchain.extent.height, 240u);
  for (int frame = 0; frame < 5; ++frame) {
    const float red[4] = {1, 0, 0, 1};
    VkRect2D all = {{0, 0}, {target.width, target.height}};
    clearTarget(context, frames, target, true, red, true, 1.0f, &all, 1);
    ASSERT_TRUE(presentFrame(context, frames, target, &error)) << error;
  }
  // A resized window gets a swapchain of its new size at the next present.
  SDL_SetWindowSize(window, 200, 100);
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_TRUE(presentFrame(context, frames, target, &error)) << error;
  }
  EXPECT_EQ(frames.swapchain.extent.width, 200u);
  EXPECT_EQ(frames.swapchain.extent.height, 100u);
  destroyFrames(context, &frames);
  destroyRenderTarget(context, &target);
  destroyContext(&context);
  expectNoValidationMessages(context);
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
}  // namespace tolvanne::test
