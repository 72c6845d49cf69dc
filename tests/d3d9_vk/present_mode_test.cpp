// The present mode a swapchain takes.
#include <gtest/gtest.h>

#include "platform/d3d9/vk/swapchain.h"

namespace tolvanne::test {
namespace {

using namespace d3d9::vk;

TEST(VulkanPresentMode, ImmediateThenMailboxThenFifoWithAWarning) {
  struct Case {
    std::vector<VkPresentModeKHR> offered;
    VkPresentModeKHR chosen;
    bool capped;
  };
  // Immediate wins over mailbox, mailbox wins over FIFO, and FIFO relaxed is never taken. Only
  // falling back to FIFO sets capped.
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
    // capped is reset to false for each case, so the first two cases check that the call leaves it
    // false.
    bool capped = false;
    EXPECT_EQ(choosePresentMode(c.offered, &capped), c.chosen);
    EXPECT_EQ(capped, c.capped);
  }
}

}  // namespace
}  // namespace tolvanne::test
