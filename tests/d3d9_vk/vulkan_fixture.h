// The fixture of the Vulkan suites: a context on the real driver with the validation layer
// on (no window: the offscreen video driver has no Vulkan surfaces), a render target, frames,
// pipelines, a stream ring, a white texture and helpers that draw pre-transformed vertices
// as the device's DrawPrimitiveUP will. Every test fails when the layer said anything.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/vk/context.h"
#include "platform/d3d9/vk/frames.h"
#include "platform/d3d9/vk/pipelines.h"
#include "platform/d3d9/vk/render_target.h"
#include "platform/d3d9/vk/stream_ring.h"
#include "platform/d3d9/vk/textures.h"
#include "tests/support/pixel_probe.h"

namespace tolvanne::test {

// The pre-transformed vertex of FVF 0x144.
struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};

// Makes a context with validation; on a machine without a Vulkan device the test is
// skipped with the reason, unless TOLVANNE_VK_REQUIRED=1 makes that a failure.
#define TOLVANNE_MAKE_VULKAN_CONTEXT(options, context)                              \
  do {                                                                              \
    std::string why_;                                                               \
    if (!d3d9::vk::createContext(options, context, &why_)) {                        \
      if (!tolvanne::test::vulkanRequired()) GTEST_SKIP() << "no Vulkan: " << why_; \
      FAIL() << why_;                                                               \
    }                                                                               \
  } while (0)

bool vulkanRequired();

// Fails the current test with every message the validation layer recorded, and forgets them.
void expectNoValidationMessages(const d3d9::vk::Context& context);

struct TargetOptions {
  std::uint32_t width = 64;
  std::uint32_t height = 64;
  int samples = 0;
  bool depth = true;
};

class VulkanTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // (Re)makes the render target and what depends on it; false with a test failure.
  bool makeTarget(const TargetOptions& options);

  // State of the draws below, in D3D9 terms.
  d3d9::vk::PipelineKey key() const;
  d3d9::vk::DevicePush push() const;

  void clear(D3DCOLOR colour, bool depth = false, float z = 1.0f);
  void clearRect(D3DCOLOR colour, int left, int top, int right, int bottom);
  // Draws with the built-in program of pre-transformed vertices through the state of key().
  void draw(D3DPRIMITIVETYPE primitive, const std::vector<ScreenVertex>& vertices,
            const d3d9::vk::PipelineKey& state);
  // A rectangle of pixels (right and bottom exclusive) as a fan, clockwise on screen.
  void drawRect(float left, float top, float right, float bottom, D3DCOLOR colour,
                const d3d9::vk::PipelineKey& state, float z = 0.0f);
  // Binds a texture (null: the white one) for the draws that follow, point sampled.
  void useTexture(const d3d9::vk::Texture* texture);
  Image readBack();

  // The current frame's commands inside the render pass, the ring started for the frame.
  VkCommandBuffer commands();

  d3d9::vk::Context context_;
  d3d9::vk::RenderTarget target_;
  d3d9::vk::Frames frames_;
  d3d9::vk::Pipelines pipelines_;
  d3d9::vk::StreamRing ring_;
  d3d9::vk::TextureBindings bindings_;
  d3d9::vk::Texture white_;
  VkDescriptorSet textureSet_ = VK_NULL_HANDLE;
  bool ready_ = false;
};

}  // namespace tolvanne::test
