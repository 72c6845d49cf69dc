// The window's swapchain: images that the finished picture is copied into and presented
// from, without waiting for the display where the surface allows it.
#pragma once

#include <string>
#include <vector>

#include "platform/d3d9/vk/context.h"

namespace tolvanne::d3d9::vk {

struct Swapchain {
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  VkFormat format = VK_FORMAT_UNDEFINED;
  VkExtent2D extent{};
  VkPresentModeKHR presentMode = VK_PRESENT_MODE_FIFO_KHR;
  std::vector<VkImage> images;
  std::vector<VkSemaphore> copied;  // per image: its copy is done, it may be presented
};

// The present mode among those offered: IMMEDIATE, else MAILBOX, else FIFO (which every
// surface offers). *capped is set when only FIFO is left: frames then wait for the display.
VkPresentModeKHR choosePresentMode(const std::vector<VkPresentModeKHR>& offered, bool* capped);

// Makes (or remakes, after a resize) the swapchain of the context's surface at the
// window's drawable size. A zero-sized window (minimised) gives no swapchain and no error.
// The first time only FIFO is offered, says on standard error that scores are capped by the
// refresh rate.
bool createSwapchain(Context& context, SDL_Window* window, Swapchain* swapchain,
                     std::string* error);
void destroySwapchain(Context& context, Swapchain* swapchain);

}  // namespace tolvanne::d3d9::vk
