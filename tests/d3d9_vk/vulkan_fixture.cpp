/*
 * Sets up and drives a Vulkan fixture. SetUp makes a context with validation on, a 1 × 1 white
 * texture, a 1 MiB stream ring and a default render target; TearDown destroys them and fails the
 * test on any validation message. Every recording step (clear, clearRect, draw, drawRect) first
 * calls commands(), which returns the render pass's command buffer and begins a ring frame when
 * the pass has just opened. draw copies vertices into the ring, looks up a pipeline for the key
 * plus the pretransformed program and layout, and records the bindings and the draw. makeTarget
 * rebuilds the target with everything made from it, and readBack returns the target's pixels.
 */
#include "tests/d3d9_vk/vulkan_fixture.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace tolvanne::test {

using namespace d3d9::vk;

namespace {

// The loader unloads the driver and the validation layer with their instance; whatever
// those keep to the end of the process then shows in leak reports from no named library.
// Held here for the whole run, they stay nameable (tests/sanitizer/lsan.supp).
[[maybe_unused]] const bool kDriversHeld = [] {
  // RTLD_NODELETE keeps each library mapped even after the loader closes it; the handles are never
  // stored. A library that is not installed is passed over, since dlopen's null result is ignored.
  // The lambda runs once during static initialisation, before any test creates an instance.
  for (const char* library : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"}) {
    dlopen(library, RTLD_NOW | RTLD_NODELETE);
  }
  return true;
}();

}  // namespace

// Only the exact value "1" counts; unset, "0", "true" and "01" all leave Vulkan optional.
bool vulkanRequired() {
  const char* value = std::getenv("TOLVANNE_VK_REQUIRED");
  return value && std::strcmp(value, "1") == 0;
}

void expectNoValidationMessages(const Context& context) {
  for (const std::string& message : validationMessages(context)) {
    ADD_FAILURE() << "validation: " << message;
  }
  // Clearing keeps messages already reported from being reported again by a later check on the
  // same context.
  clearValidationMessages(context);
}

void VulkanTest::SetUp() {
  ContextOptions options;
  options.validation = true;
  TOLVANNE_MAKE_VULKAN_CONTEXT(options, &context_);
  std::string error;
  // The white texel stands in whenever no texture is chosen. With push()'s stages, diffuse
  // multiplied by white is the diffuse colour itself.
  ASSERT_TRUE(createTexture(context_, 1, 1, 1, false, &white_, &error)) << error;
  const std::uint8_t white[4] = {255, 255, 255, 255};
  ASSERT_TRUE(uploadTexture(context_, white_, 0, 0, 0, 1, 1, white, 4, &error)) << error;
  // Ring allocations align to at least 16 bytes, or to the device's uniform-offset alignment when
  // that is larger: a limit of 256 gives 256, a limit of 4 gives 16.
  VkDeviceSize alignment =
      std::max<VkDeviceSize>(16, context_.properties.limits.minUniformBufferOffsetAlignment);
  // One ring of 1 << 20 bytes serves vertices, indices and uniforms alike, hence the three usage
  // bits.
  ASSERT_TRUE(createStreamRing(context_, 1 << 20,
                               VK_BUFFER_USAGE_VERTEX_BUFFER_BIT |
                                   VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
                                   VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                               alignment, &ring_, &error))
      << error;
  ASSERT_TRUE(makeTarget({}));
  // Reached only when every step above passed, because a failed ASSERT returns from SetUp early.
  ready_ = true;
}

bool VulkanTest::makeTarget(const TargetOptions& options) {
  std::string error;
  // A target that already exists (its render pass is set) is taken down together with the frames,
  // texture bindings and pipelines made from it, and those go before the target itself.
  if (target_.renderPass) {
    destroyFrames(context_, &frames_);
    destroyTextureBindings(context_, &bindings_);
    destroyPipelines(context_, &pipelines_);
    destroyRenderTarget(context_, &target_);
  }
  // The && chain stops at the first failing step, which leaves its message in error. The failure
  // is recorded without ending the test, and the returned result lets the caller assert on it.
  bool ok = createRenderTarget(context_, options.width, options.height, options.samples,
                               options.depth, &target_, &error) &&
            createFrames(context_, target_, nullptr, &frames_, &error) &&
            createPipelines(context_, target_, &pipelines_, &error);
  EXPECT_TRUE(ok) << error;
  // After a rebuild the old bindings are gone, so the white texture's set is looked up again for
  // the new pipelines.
  if (ok) useTexture(nullptr);
  return ok;
}

void VulkanTest::TearDown() {
  // A null device means SetUp never made a context (skipped or failed), so there is nothing to
  // destroy.
  if (!context_.device) return;
  // Objects go in the reverse order of their making, with the context last.
  destroyFrames(context_, &frames_);
  destroyTextureBindings(context_, &bindings_);
  destroyPipelines(context_, &pipelines_);
  destroyRenderTarget(context_, &target_);
  destroyStreamRing(context_, &ring_);
  destroyTexture(context_, &white_);
  destroyContext(&context_);
  expectNoValidationMessages(context_);
}

// Base state for a plain pass: triangle fan, no culling, depth test off, and an alpha test that
// always passes. draw() overwrites program, vertex layout and primitive.
PipelineKey VulkanTest::key() const {
  PipelineKey key;
  key.primitive = D3DPT_TRIANGLEFAN;
  key.cull = D3DCULL_NONE;
  key.depthTest = 0;
  key.alphaFunc = D3DCMP_ALWAYS;
  return key;
}

// The viewport size is the whole target, and stage 0 modulates diffuse by texture for both colour
// and alpha.
DevicePush VulkanTest::push() const {
  DevicePush push;
  push.viewport[2] = static_cast<float>(target_.width);
  push.viewport[3] = static_cast<float>(target_.height);
  push.colorStage[0] = D3DTOP_MODULATE;
  push.colorStage[1] = D3DTA_DIFFUSE;
  push.colorStage[2] = D3DTA_TEXTURE;
  push.alphaStage[0] = D3DTOP_MODULATE;
  push.alphaStage[1] = D3DTA_DIFFUSE;
  push.alphaStage[2] = D3DTA_TEXTURE;
  return push;
}

VkCommandBuffer VulkanTest::commands() {
  bool began = false;
  // began says whether this call opened the render pass; only then is the ring's frame begun for
  // frames_.current.
  VkCommandBuffer commands = renderPassCommands(context_, frames_, target_, &began);
  if (began) beginRingFrame(ring_, frames_.current);
  return commands;
}

void VulkanTest::clear(D3DCOLOR colour, bool depth, float z) {
  clearRect(colour, 0, 0, static_cast<int>(target_.width), static_cast<int>(target_.height));
  if (depth) {
    // Depth is cleared by a second call with the colour flag off, over the whole target, to z.
    VkRect2D all = {{0, 0}, {target_.width, target_.height}};
    commands();
    clearTarget(context_, frames_, target_, false, nullptr, true, z, &all, 1);
  }
}

void VulkanTest::clearRect(D3DCOLOR colour, int left, int top, int right, int bottom) {
  // D3DCOLOR packs ARGB, and its bytes are reordered into RGBA floats, so 0xFF203040 gives (32,
  // 48, 64, 255) / 255.
  const float rgba[4] = {((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
                         (colour & 0xFF) / 255.0f, (colour >> 24) / 255.0f};
  // right and bottom are exclusive: left 0 and right 800 give a width of 800.
  VkRect2D rect = {
      {left, top},
      {static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)}};
  commands();
  clearTarget(context_, frames_, target_, true, rgba, false, 1.0f, &rect, 1);
}

void VulkanTest::useTexture(const Texture* texture) {
  SamplerKey point;
  // A default SamplerKey is used for every texture.
  VkSampler sampler = samplerFor(context_, bindings_, point);
  textureSet_ = textureSetFor(context_, bindings_, pipelines_,
                              texture ? texture->image.view : white_.image.view, sampler);
  ASSERT_TRUE(textureSet_ != VK_NULL_HANDLE);
}

void VulkanTest::draw(D3DPRIMITIVETYPE primitive, const std::vector<ScreenVertex>& vertices,
                      const PipelineKey& state) {
  VkCommandBuffer cmd = commands();
  ASSERT_TRUE(cmd != VK_NULL_HANDLE);
  VkDeviceSize offset = 0;
  void* at = nullptr;
  std::size_t bytes = vertices.size() * sizeof(ScreenVertex);
  // Each draw takes fresh space in the ring, and the vertex buffer is later bound at that
  // allocation's offset.
  ASSERT_TRUE(allocateInRing(ring_, bytes, &offset, &at));
  std::memcpy(at, vertices.data(), bytes);
  // The caller's key is copied, and only program, layout and primitive are overwritten, so every
  // draw uses the pretransformed program.
  PipelineKey wanted = state;
  wanted.program = kPretransformedProgram;
  wanted.vertexLayout = addVertexLayout(pipelines_, pretransformedLayout(sizeof(ScreenVertex)));
  wanted.primitive = static_cast<std::uint8_t>(primitive);
  std::string error;
  VkPipeline pipeline = pipelineFor(context_, pipelines_, wanted, &error);
  ASSERT_TRUE(pipeline != VK_NULL_HANDLE) << error;
  auto& vk = context_.vk;
  vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  VkViewport viewport = flippedViewport(0, 0, static_cast<float>(target_.width),
                                        static_cast<float>(target_.height), 0.0f, 1.0f);
  VkRect2D scissor = {{0, 0}, {target_.width, target_.height}};
  vk.vkCmdSetViewport(cmd, 0, 1, &viewport);
  vk.vkCmdSetScissor(cmd, 0, 1, &scissor);
  DevicePush constants = push();
  pushDeviceConstants(context_, pipelines_, cmd, constants);
  // The texture set is bound as set index 1 of the pipeline layout.
  vk.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelines_.layout, 1, 1,
                             &textureSet_, 0, nullptr);
  bindDefaultInput(context_, pipelines_, cmd);
  vk.vkCmdBindVertexBuffers(cmd, 0, 1, &ring_.buffer.buffer, &offset);
  vk.vkCmdDraw(cmd, static_cast<std::uint32_t>(vertices.size()), 1, 0, 0);
}

void VulkanTest::drawRect(float left, float top, float right, float bottom, D3DCOLOR colour,
                          const PipelineKey& state, float z) {
  // Corners go in fan order, with texture coordinates 0 to 1 across the rectangle.
  draw(D3DPT_TRIANGLEFAN,
       {{left, top, z, 1, colour, 0, 0},
        {right, top, z, 1, colour, 1, 0},
        {right, bottom, z, 1, colour, 1, 1},
        {left, bottom, z, 1, colour, 0, 1}},
       state);
}

// The size comes from the target, not from the pixel data, so it is set even when the read fails.
Image VulkanTest::readBack() {
  Image image;
  std::string error;
  EXPECT_TRUE(readPicture(context_, frames_, target_, &image.pixels, &error)) << error;
  image.width = static_cast<int>(target_.width);
  image.height = static_cast<int>(target_.height);
  image.channels = 4;
  return image;
}

}  // namespace tolvanne::test
