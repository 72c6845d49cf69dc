// Graphics pipelines for D3D9 state: one pipeline layout for every program, vertex
// programs from SPIR-V, vertex layouts, and a cache of pipelines keyed by what Vulkan bakes
// into a pipeline (program, vertex layout, primitive type, render pass, blend, alpha test,
// and depth and culling where the device cannot set them per draw), made through the
// context's VkPipelineCache.
//
// Resource interface of every program (see shaders/):
//   set 0, binding 0   uniform buffer, dynamic offset: the effect's parameters (vertex)
//   set 1, binding 0   combined image sampler: the texture of stage 0 (pixel stage)
//   push constants     DevicePush, 64 bytes, vertex and pixel stage
//   vertex inputs      the locations of vertex_attributes.h; an input that the vertex
//                      layout does not supply reads (0, 0, 0, 1) from kDefaultInputBinding
//   viewport           dynamic, its height negative (flippedViewport); scissor dynamic
// With VK_EXT_extended_dynamic_state (Context::dynamicState) culling, the depth test, depth
// writes, the depth comparison and the vertex strides are dynamic too, and left out of the
// key. Front faces are clockwise on screen, as in D3D9: with the negative viewport height
// the framebuffer's y runs down the screen, so VK_FRONT_FACE_CLOCKWISE says just that.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/d3d9/vk/memory.h"
#include "platform/d3d9/vk/render_target.h"

namespace tolvanne::d3d9::vk {

// Vulkan is sure of 16 vertex bindings: streams 0..14 and the default input's.
constexpr std::uint32_t kMaxVertexStreams = 15;
constexpr std::uint32_t kDefaultInputBinding = 15;
constexpr std::uint32_t kPretransformedProgram = 0;

// The push constants of shaders/device_push.glsl.
struct DevicePush {
  float viewport[4] = {};           // x, y, width, height in the device's pixels
  float pixelShift[4] = {};         // clip-space x and y per unit of w (render_mapping.h)
  std::int32_t colorStage[4] = {};  // D3DTSS_COLOROP, COLORARG1, COLORARG2 of stage 0
  std::int32_t alphaStage[4] = {};  // D3DTSS_ALPHAOP, ALPHAARG1, ALPHAARG2
  bool operator==(const DevicePush&) const = default;
};
static_assert(sizeof(DevicePush) == 64);

struct VertexInput {
  std::uint32_t location = 0;
  std::uint32_t binding = 0;  // the D3D stream
  std::uint32_t offset = 0;   // bytes into the stream's vertex
  VkFormat format = VK_FORMAT_UNDEFINED;
  bool operator==(const VertexInput&) const = default;
};

struct VertexLayout {
  std::vector<VertexInput> inputs;
  std::uint32_t strides[kMaxVertexStreams] = {};  // per stream; 0: the stream is not read
  bool operator==(const VertexLayout&) const = default;
};

// The format of a D3DDECLTYPE (FLOAT1..4, D3DCOLOR); false for others.
bool vertexFormatOf(std::uint8_t declarationType, VkFormat* format);

// FVF 0x144 (x, y, z, rhw; diffuse colour; one texture coordinate) at the given stride.
VertexLayout pretransformedLayout(std::uint32_t stride);

// The locations of a SPIR-V module's vertex inputs, one bit each.
std::uint32_t spirvInputLocations(const std::uint32_t* words, std::size_t count);

// What a pipeline bakes in, in D3D9's terms. Values the layer does not offer fall back
// as on OpenGL: ALWAYS for comparisons, ONE for blend factors, NONE for culling.
struct PipelineKey {
  std::uint32_t program = kPretransformedProgram;
  std::uint32_t vertexLayout = 0;
  std::uint8_t primitive = 4;     // D3DPRIMITIVETYPE (not POINTLIST)
  std::uint8_t multisampled = 0;  // the render target's multisampled pass, not its single one
  std::uint8_t blend = 0;         // ALPHABLENDENABLE
  std::uint8_t sourceBlend = 2;
  std::uint8_t destinationBlend = 1;
  std::uint8_t depthTest = 0;
  std::uint8_t depthWrite = 0;
  std::uint8_t depthFunc = 4;
  std::uint8_t cull = 1;       // D3DCULL_*
  std::uint8_t alphaFunc = 8;  // D3DCMP_*; ALWAYS when the alpha test is off
  std::uint8_t alphaRef = 0;
  std::uint8_t unused[1] = {};  // keeps the key free of padding
  bool operator==(const PipelineKey&) const = default;
};

struct PipelineKeyHash {
  std::size_t operator()(const PipelineKey& key) const;
};

struct VertexProgram {
  VkShaderModule module = VK_NULL_HANDLE;
  std::uint32_t inputs = 0;  // locations read
};

struct Pipelines {
  bool dynamicState = false;  // the context's: depth and culling per draw
  VkDescriptorSetLayout parameterSetLayout = VK_NULL_HANDLE;
  VkDescriptorSetLayout textureSetLayout = VK_NULL_HANDLE;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkShaderModule pixelStage = VK_NULL_HANDLE;
  std::vector<VertexProgram> programs;  // [kPretransformedProgram]: the built-in one
  std::vector<VertexLayout> vertexLayouts;
  std::unordered_map<PipelineKey, VkPipeline, PipelineKeyHash> pipelines;
  VkRenderPass singlePass = VK_NULL_HANDLE;  // of the render target, not owned
  VkRenderPass multiPass = VK_NULL_HANDLE;
  VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;  // of the multisampled pass
  VkPipeline pictureCopy = VK_NULL_HANDLE;   // the picture into every sample (frames.h)
  VkPipeline depthCopy = VK_NULL_HANDLE;     // its depth into every sample
  VkPipeline depthResolve = VK_NULL_HANDLE;  // the multisampled depth's first sample into it
  Buffer defaultInput;                       // (0, 0, 0, 1)
  VkDescriptorPool parameterPool = VK_NULL_HANDLE;
  std::uint64_t made = 0;  // pipelines made so far: none should be made during a measured frame
};

bool createPipelines(Context& context, const RenderTarget& target, Pipelines* pipelines,
                     std::string* error);
// Waits for nothing: the caller has waited for the device.
void destroyPipelines(Context& context, Pipelines* pipelines);

// Why SPIR-V cannot be a vertex program's (not SPIR-V, an unknown version, instructions
// that pass its end, no vertex entry point), or empty.
std::string checkVertexSpirv(const std::uint32_t* words, std::size_t count);

// A vertex program from SPIR-V (an effect program, compiled at build time): its id, or
// -1 with the reason.
int addVertexProgram(Context& context, Pipelines& pipelines, const std::uint32_t* words,
                     std::size_t count, std::string* error);

// The id of the layout, added when new.
std::uint32_t addVertexLayout(Pipelines& pipelines, const VertexLayout& layout);

// The key as the device bakes it: what it sets per draw is left out.
PipelineKey bakedKey(const Pipelines& pipelines, PipelineKey key);

// The pipeline of the key, made on first use; null, with the reason, when it cannot be. The
// key is taken as bakedKey gives it.
VkPipeline pipelineFor(Context& context, Pipelines& pipelines, const PipelineKey& key,
                       std::string* error);

// A descriptor set (set 0) over `range` bytes of a uniform buffer, bound with a dynamic
// offset per draw. Made once per buffer; null when the pool is spent.
VkDescriptorSet parameterSetFor(Context& context, Pipelines& pipelines, VkBuffer buffer,
                                VkDeviceSize range);

// The viewport of D3D9's (x, y, width, height, min z, max z): flipped, so that clip-space
// y points up the screen while the image's row 0 is its top row.
VkViewport flippedViewport(float x, float y, float width, float height, float minZ, float maxZ);

// Binds the (0, 0, 0, 1) input and pushes the device constants.
void bindDefaultInput(Context& context, const Pipelines& pipelines, VkCommandBuffer commands);
void pushDeviceConstants(Context& context, const Pipelines& pipelines, VkCommandBuffer commands,
                         const DevicePush& push);

}  // namespace tolvanne::d3d9::vk
