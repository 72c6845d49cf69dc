// The device's back buffer on Vulkan: an RGBA8 colour image and a D16 depth image, one
// sample each, which hold the picture; a multisampled target adds a multisampled colour
// and depth image. Each pair has its render pass, which loads and keeps what its images
// hold, so that a frame may move between them (picture.h says when). Row 0 of every image
// is the picture's top row.
//
// Layouts: the depth images stay DEPTH_STENCIL_ATTACHMENT_OPTIMAL, the multisampled colour
// image COLOR_ATTACHMENT_OPTIMAL outside a resolve; the single-sample colour image's layout
// follows its use and is tracked by the picture's state.
#pragma once

#include <string>

#include "platform/d3d9/vk/memory.h"

namespace tolvanne::d3d9::vk {

constexpr VkFormat kColourFormat = VK_FORMAT_R8G8B8A8_UNORM;
constexpr VkFormat kDepthFormat = VK_FORMAT_D16_UNORM;

// The render passes of a target: over the single-sample images, or the multisampled ones.
enum class PassKind { kNone, kSingle, kMulti };

struct RenderTarget {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
  bool hasDepth = false;
  Image colour;  // the picture, one sample
  Image depth;
  Image multiColour;  // when samples > 1
  Image multiDepth;
  VkRenderPass singlePass = VK_NULL_HANDLE;
  VkFramebuffer singleFramebuffer = VK_NULL_HANDLE;
  VkRenderPass multiPass = VK_NULL_HANDLE;  // when samples > 1
  VkFramebuffer multiFramebuffer = VK_NULL_HANDLE;
};

inline bool multisampled(const RenderTarget& target) {
  return target.samples > VK_SAMPLE_COUNT_1_BIT;
}

// samples 0 or 1: not multisampled; otherwise one of context.sampleCounts. Every image
// starts black (alpha 0) with depth 1; the single-sample colour image is left
// COLOR_ATTACHMENT_OPTIMAL.
bool createRenderTarget(Context& context, std::uint32_t width, std::uint32_t height, int samples,
                        bool depth, RenderTarget* target, std::string* error);
void destroyRenderTarget(Context& context, RenderTarget* target);

}  // namespace tolvanne::d3d9::vk
