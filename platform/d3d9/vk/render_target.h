// The device's back buffer on Vulkan: an RGBA8 colour image and a D16 depth image,
// multisampled with a single-sample resolve image when asked, and the render pass that
// draws into them. Row 0 of the images is the picture's top row.
//
// Layouts between render passes: the picture (the resolve image, or the colour image
// when not multisampled) is TRANSFER_SRC_OPTIMAL, ready to be copied out; a multisampled
// colour image stays COLOR_ATTACHMENT_OPTIMAL and the depth image
// DEPTH_STENCIL_ATTACHMENT_OPTIMAL. The render pass loads and keeps colour and depth, so
// that a frame may be drawn in several passes (a readback in between).
#pragma once

#include <string>

#include "platform/d3d9/vk/memory.h"

namespace tolvanne::d3d9::vk {

constexpr VkFormat kColourFormat = VK_FORMAT_R8G8B8A8_UNORM;
constexpr VkFormat kDepthFormat = VK_FORMAT_D16_UNORM;

struct RenderTarget {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
  bool hasDepth = false;
  Image colour;   // multisampled when samples > 1
  Image resolve;  // the picture when samples > 1
  Image depth;
  VkRenderPass renderPass = VK_NULL_HANDLE;
  VkFramebuffer framebuffer = VK_NULL_HANDLE;
};

// The image that holds the finished picture.
inline VkImage pictureOf(const RenderTarget& target) {
  return target.samples > VK_SAMPLE_COUNT_1_BIT ? target.resolve.image : target.colour.image;
}

// samples 0 or 1: not multisampled; otherwise one of context.sampleCounts. The target
// starts black (alpha 0) with depth 1.
bool createRenderTarget(Context& context, std::uint32_t width, std::uint32_t height, int samples,
                        bool depth, RenderTarget* target, std::string* error);
void destroyRenderTarget(Context& context, RenderTarget* target);

}  // namespace tolvanne::d3d9::vk
