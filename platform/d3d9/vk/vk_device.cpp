// The Vulkan backend: a context on the window's surface (or on none under SDL's headless
// drivers), the render target and its frames, pipelines made ahead at start-up, and the
// draws: dirty groups become a pipeline key, dynamic state, push constants and descriptor
// sets, bound only when they differ from what the command buffer holds.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/backend.h"
#include "platform/d3d9/device_queries.h"
#include "platform/d3d9/index_buffer.h"
#include "platform/d3d9/refusal.h"
#include "platform/d3d9/texture.h"
#include "platform/d3d9/vertex_attributes.h"
#include "platform/d3d9/vertex_buffer.h"
#include "platform/d3d9/vertex_declaration.h"
#include "platform/d3d9/vertex_program_internal.h"
#include "platform/d3d9/vk/builtin_shaders.h"
#include "platform/d3d9/vk/context.h"
#include "platform/d3d9/vk/frames.h"
#include "platform/d3d9/vk/pipelines.h"
#include "platform/d3d9/vk/render_target.h"
#include "platform/d3d9/vk/stream_ring.h"
#include "platform/d3d9/vk/textures.h"

namespace tolvanne::d3d9 {
namespace {

using vk::bakedKey;
using vk::Context;
using vk::ContextOptions;
using vk::countCalls;
using vk::DevicePush;
using vk::flippedViewport;
using vk::Frames;
using vk::Identity;
using vk::kDefaultInputBinding;
using vk::kMaxVertexStreams;
using vk::kPretransformedProgram;
using vk::PassKind;
using vk::PipelineKey;
using vk::Pipelines;
using vk::pretransformedLayout;
using vk::SamplerKey;
using vk::StreamRing;
using vk::TextureBindings;
using vk::vertexFormatOf;
using vk::VertexLayout;

// Read once per backend, when createVulkanBackend copies it into ContextOptions::dynamicState;
// setDynamicStateAllowed writes it. Being atomic, a write and a read from different threads do not
// race.
std::atomic<bool> dynamicStateAllowed{true};

// Per frame slot: the effect's parameter blocks and DrawPrimitiveUP's vertices.
constexpr VkDeviceSize kRingSegment = VkDeviceSize(4) << 20;

// The D3D9 blend factor pairs that the benchmark's surfaces use (its seven blend modes),
// for which every program's pipelines are made ahead; the device's current pair is made too.
constexpr std::array<std::array<std::uint8_t, 2>, 7> kPreparedBlends = {{
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE},
    {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO},
    {D3DBLEND_INVDESTCOLOR, D3DBLEND_INVSRCCOLOR},
    {D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR},
    {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR},
    {D3DBLEND_DESTCOLOR, D3DBLEND_ONE},
}};

// The stride of FVF 0x144 vertices, as the system draws them.
constexpr std::uint32_t kPretransformedStride = 28;

// A vertex program: its module among the pipelines' programs, and where its parameter block
// was last copied into the ring.
struct VulkanProgram {
  // Index of the program's module as addVertexProgram returned it; it becomes PipelineKey::program
  // and indexes Pipelines::programs.
  std::uint32_t id = 0;
  // Bytes of the uniform block copied whole into the ring. Zero means the program has no block, so
  // drawIndexed neither copies nor binds a parameter set for it.
  std::uint32_t blockSize = 0;
  // Compared with VulkanDevice::recordings: when a new command buffer has begun since the copy,
  // drawIndexed copies the block again even though no uniform changed.
  std::uint64_t blockRecording = 0;  // the recording that holds the copy (0: none)
  // Where the copy starts in the ring buffer; drawIndexed passes it as the dynamic offset of the
  // parameter set.
  VkDeviceSize blockOffset = 0;
};

// A vertex layout made for a declaration (and, without dynamic strides, its streams' strides).
struct LayoutEntry {
  // The declaration's serial; forgetDeclaration drops every entry holding it.
  std::uint64_t declaration = 0;
  // All zero when strides are dynamic, so a single entry then serves a declaration over any
  // strides.
  std::array<std::uint32_t, kMaxVertexStreams> strides{};
  // The id addVertexLayout gave, used as PipelineKey::vertexLayout.
  std::uint32_t id = 0;
};

// What the current command buffer has bound, valid while Frames::passesBegun is `passes`.
struct Bound {
  // All ones at first, so beginDraw's comparison with passesBegun fails and resets everything
  // here. destroyBuffer and destroyTexture store all ones again to force a full rebind.
  std::uint64_t passes = ~std::uint64_t{0};
  // The pipeline applyStates bound last in this command buffer.
  VkPipeline pipeline = VK_NULL_HANDLE;
  // Held as VkCullModeFlags. The -1 left by a reset makes applyStates set all four dynamic states
  // on the next draw.
  std::int32_t cull = -1;  // dynamic states; -1 unknown
  std::int32_t depthTest = -1;
  std::int32_t depthWrite = -1;
  std::int32_t depthCompare = -1;
  // Whether viewport and scissor were set in this command buffer; applyStates sets them when false
  // or when the viewport is dirty.
  bool viewport = false;
  // Whether push constants were pushed; `push` holds the values, so an equal DevicePush is not
  // pushed twice.
  bool pushed = false;
  DevicePush push;
  // The set at index 1 (texture and sampler); binding is skipped while it equals
  // VulkanDevice::textureSet.
  VkDescriptorSet textureSet = VK_NULL_HANDLE;
  // The set at index 0 and its dynamic offset; both are compared, so the same set over a block
  // copied elsewhere in the ring is bound again.
  VkDescriptorSet parameterSet = VK_NULL_HANDLE;
  std::uint32_t parameterOffset = 0;
  // drawUser clears this because it binds the ring to stream 0, after which the indexed draws'
  // streams must be bound again.
  bool vertexStreams = false;  // the indexed draws' streams
  // The binding from bindDefaultInput, made once per command buffer.
  bool defaultInput = false;
  // With indexType, lets drawIndexed skip vkCmdBindIndexBuffer while the same buffer and index
  // width stay bound.
  VkBuffer indexBuffer = VK_NULL_HANDLE;
  VkIndexType indexType = VK_INDEX_TYPE_UINT16;
};

// The backend device behind each BackendDevice* the ops receive; its fields outlive command
// buffers, while `bound` describes only the current one.
struct VulkanDevice : BackendDevice {
  Context context;
  vk::RenderTarget target;
  Frames frames;
  Pipelines pipelines;
  StreamRing ring;
  TextureBindings bindings;
  vk::Texture white;
  RenderMapping render;
  // Raised by clear, beginDraw and present right after beginRingFrame, whenever frameCommands or
  // drawCommands report a new command buffer.
  std::uint64_t recordings = 0;  // command buffers begun; what lies in the ring belongs to one
  Bound bound;
  // Searched in order by layoutIdFor; entries are dropped by forgetDeclaration.
  std::vector<LayoutEntry> layouts;
  // Cached layout id of the indexed draws, made again when vertex input is dirty or
  // drawLayoutValid is false.
  std::uint32_t drawLayout = 0;  // of the indexed draws' declaration and streams
  bool drawLayoutValid = false;
  std::uint64_t fixedFunctionVersion = 0;  // of `push` and of `stateKey`'s alpha test
  // Push constants built by applyStates from the viewport, pixel shift and texture stage 0's
  // colour and alpha operations.
  DevicePush push;
  // The pipeline key of the render states (program, layout, primitive and pass left to each
  // draw), made again when they change; the last key drawn with and its pipeline.
  PipelineKey stateKey;
  // False until the first draw; afterwards the key is rebuilt only on blend, depth or cull changes
  // or a new fixedFunctionVersion.
  bool stateKeyValid = false;
  PipelineKey lastKey;
  // Null until a pipeline is found, which makes pipelineOfDraw search even if lastKey happens to
  // match.
  VkPipeline lastPipeline = VK_NULL_HANDLE;
  SamplerKey samplerKey;
  // Null before the first draw or when samplerFor failed; applyStates retries while it is null.
  VkSampler sampler = VK_NULL_HANDLE;  // of sampler 0's states
  // The set of texture 0 with `sampler`; null forces applyStates to look it up again, as after a
  // sampler change or a texture's destruction.
  VkDescriptorSet textureSet = VK_NULL_HANDLE;
  // Stored plus one, so 0 means no layout yet; drawUser subtracts one when it builds the key.
  std::uint32_t pretransformedLayout = 0;  // of the last stride drawn, for DrawPrimitiveUP
  std::uint32_t pretransformedStride = 0;
  // One set per block size, searched in order; its binding covers the whole ring and each draw
  // supplies the offset.
  std::vector<std::pair<std::uint32_t, VkDescriptorSet>> parameterSets;  // by block size
  // Set once prepareDraws has made the sprite pipelines, so later calls make only the programs'
  // variants.
  bool pretransformedPrepared = false;
};

// Valid only for devices made by createVulkanBackend, which allocates a VulkanDevice.
VulkanDevice& vulkanDevice(BackendDevice* device) { return *static_cast<VulkanDevice*>(device); }

// A program's handle is the VulkanProgram createProgram allocated.
VulkanProgram& programOf(const VertexProgram& program) {
  return *reinterpret_cast<VulkanProgram*>(program.handle());
}

// D3DBLEND_ZERO through D3DBLEND_INVDESTCOLOR pass through as their own numbers; anything else,
// such as D3DBLEND_SRCALPHASAT, becomes ONE and is reported once.
std::uint8_t blendFactorOf(DWORD factor) {
  if (factor >= D3DBLEND_ZERO && factor <= D3DBLEND_INVDESTCOLOR) {
    return static_cast<std::uint8_t>(factor);
  }
  reportOnce("D3DRS_SRCBLEND",
             "blend factor " + std::to_string(factor) + " is not offered; ONE used");
  return D3DBLEND_ONE;
}

// NEVER through ALWAYS pass through; other values become ALWAYS, reported once under the given
// state's name.
std::uint8_t compareOf(DWORD func, const char* state) {
  if (func >= D3DCMP_NEVER && func <= D3DCMP_ALWAYS) return static_cast<std::uint8_t>(func);
  reportOnce(state, "comparison " + std::to_string(func) + " is not offered; ALWAYS used");
  return D3DCMP_ALWAYS;
}

std::uint8_t cullOf(DWORD mode) {
  if (mode == D3DCULL_CW || mode == D3DCULL_CCW || mode == D3DCULL_NONE) {
    return static_cast<std::uint8_t>(mode);
  }
  reportOnce("D3DRS_CULLMODE", "mode " + std::to_string(mode) + " is not offered; NONE used");
  return D3DCULL_NONE;
}

// Subtracts one: D3DCMP_LESS (2) becomes 1, which is VK_COMPARE_OP_LESS. Callers pass values
// already checked by compareOf.
VkCompareOp vkCompareOf(std::uint8_t func) {
  return static_cast<VkCompareOp>(func - 1);  // D3DCMP_NEVER (1) .. ALWAYS (8) in Vulkan's order
}

// CCW becomes back-face culling and CW front-face; anything else, including NONE, disables
// culling.
VkCullModeFlags vkCullOf(std::uint8_t cull) {
  return cull == D3DCULL_CCW  ? VK_CULL_MODE_BACK_BIT
         : cull == D3DCULL_CW ? VK_CULL_MODE_FRONT_BIT
                              : VK_CULL_MODE_NONE;
}

// The key of the device's states for a draw of the program over the layout.
PipelineKey keyOf(const VulkanDevice& device, const DeviceState& state, std::uint32_t program,
                  std::uint32_t layout, D3DPRIMITIVETYPE type, bool multisampledPass) {
  // Every state is read through the validating helpers above, so out-of-range values reach the key
  // only as their fallbacks.
  const auto& rs = state.renderStates;
  PipelineKey key;
  key.program = program;
  key.vertexLayout = layout;
  key.primitive = static_cast<std::uint8_t>(type);
  key.multisampled = multisampledPass ? 1 : 0;
  // Factors are read only with blending on, so two states with blending off give equal keys
  // whatever factors they hold.
  key.blend = rs[D3DRS_ALPHABLENDENABLE] != FALSE;
  if (key.blend) {
    key.sourceBlend = blendFactorOf(rs[D3DRS_SRCBLEND]);
    key.destinationBlend = blendFactorOf(rs[D3DRS_DESTBLEND]);
    // The key has no blend operation, so every pipeline adds; any other operation is only
    // reported.
    if (rs[D3DRS_BLENDOP] != D3DBLENDOP_ADD) {
      reportOnce("D3DRS_BLENDOP",
                 "operation " + std::to_string(rs[D3DRS_BLENDOP]) + " is not offered; ADD used");
    }
  }
  // A target without depth never tests depth, whatever D3DRS_ZENABLE says.
  key.depthTest = device.target.hasDepth && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
  key.depthWrite = rs[D3DRS_ZWRITEENABLE] != FALSE;
  key.depthFunc = compareOf(rs[D3DRS_ZFUNC], "D3DRS_ZFUNC");
  key.cull = cullOf(rs[D3DRS_CULLMODE]);
  // With the test off the function is ALWAYS, so it equals a key whose test is on with ALWAYS.
  key.alphaFunc = rs[D3DRS_ALPHATESTENABLE] != FALSE
                      ? compareOf(rs[D3DRS_ALPHAFUNC], "D3DRS_ALPHAFUNC")
                      : static_cast<std::uint8_t>(D3DCMP_ALWAYS);
  // Only the low byte of the reference is kept: 0x1FF gives 0xFF.
  key.alphaRef = static_cast<std::uint8_t>(rs[D3DRS_ALPHAREF] & 0xFF);
  // Keys made here and the made-ahead keys of prepareVariants both pass through bakedKey with the
  // same pipelines before use.
  return bakedKey(device.pipelines, key);
}

// The pipeline of a draw of the program over the layout: the render states' part of the
// key made again only when they changed, the search only when the key differs from the
// last draw's.
VkPipeline pipelineOfDraw(VulkanDevice& device, const DeviceState& state, std::uint32_t program,
                          std::uint32_t layout, D3DPRIMITIVETYPE type, bool multisampledPass) {
  // The cached key covers only render states, so changes to the program, layout, primitive or pass
  // alone never rebuild it.
  if (!device.stateKeyValid || (state.dirty & (kDirtyBlend | kDirtyDepth | kDirtyCull)) ||
      device.fixedFunctionVersion != state.fixedFunctionVersion) {
    // Program, layout, primitive and pass are placeholders here; the lines below overwrite them
    // for each draw.
    device.stateKey = keyOf(device, state, 0, 0, D3DPT_TRIANGLELIST, false);
    device.stateKeyValid = true;
  }
  PipelineKey key = device.stateKey;
  key.program = program;
  key.vertexLayout = layout;
  key.primitive = static_cast<std::uint8_t>(type);
  key.multisampled = multisampledPass ? 1 : 0;
  // Consecutive draws with the same program, layout, primitive, pass and states return the
  // pipeline without calling pipelineFor.
  if (device.lastPipeline && key == device.lastKey) return device.lastPipeline;
  std::string error;
  VkPipeline pipeline = pipelineFor(device.context, device.pipelines, key, &error);
  // On failure lastKey and lastPipeline keep the previous pair, and callers skip the draw on the
  // null result.
  if (!pipeline) {
    reportOnce("Vulkan", error);
    return pipeline;
  }
  device.lastKey = key;
  device.lastPipeline = pipeline;
  return pipeline;
}

// The vertex layout of a declaration over streams of the given strides (0: dynamic).
VertexLayout layoutOf(const VertexDeclaration& declaration,
                      const std::array<std::uint32_t, kMaxVertexStreams>& strides) {
  VertexLayout layout;
  for (const D3DVERTEXELEMENT9& element : declaration.elements()) {
    VkFormat format = VK_FORMAT_UNDEFINED;
    // Each input starts as VK_FORMAT_UNDEFINED and takes whatever format vertexFormatOf writes for
    // the element's type.
    vertexFormatOf(element.Type, &format);
    // The shader location comes from the element's usage and usage index, so two declarations
    // naming the same usage feed the same program input.
    layout.inputs.push_back(
        {static_cast<std::uint32_t>(attributeLocation(element.Usage, element.UsageIndex)),
         element.Stream, element.Offset, format});
  }
  for (std::uint32_t stream = 0; stream < kMaxVertexStreams; ++stream) {
    layout.strides[stream] = strides[stream];
  }
  return layout;
}

// Linear search by declaration serial and strides; a pair not yet seen is registered with the
// pipelines and remembered.
std::uint32_t layoutIdFor(VulkanDevice& device, const VertexDeclaration& declaration,
                          const std::array<std::uint32_t, kMaxVertexStreams>& strides) {
  for (const LayoutEntry& entry : device.layouts) {
    if (entry.declaration == declaration.serial() && entry.strides == strides) return entry.id;
  }
  std::uint32_t id = addVertexLayout(device.pipelines, layoutOf(declaration, strides));
  device.layouts.push_back({declaration.serial(), strides, id});
  return id;
}

// The strides a pipeline bakes for the streams: none when they are dynamic.
std::array<std::uint32_t, kMaxVertexStreams> bakedStrides(const VulkanDevice& device,
                                                          const DeviceState& state,
                                                          std::uint32_t streamMask) {
  std::array<std::uint32_t, kMaxVertexStreams> strides{};
  // With dynamic strides every stride stays zero, so one layout serves a declaration whatever
  // strides the streams use.
  if (device.pipelines.dynamicState) return strides;
  // `mask &= mask - 1` clears the lowest set bit: a mask of 0b101 visits stream 0, then stream 2.
  for (std::uint32_t mask = streamMask; mask != 0; mask &= mask - 1) {
    const auto stream = static_cast<std::size_t>(std::countr_zero(mask));
    if (stream < kMaxVertexStreams) strides[stream] = state.streams[stream].stride;
  }
  return strides;
}

// Reports a failure once and returns null; prepareVariants calls it only to make pipelines and
// ignores the result.
VkPipeline pipelineOf(VulkanDevice& device, const PipelineKey& key) {
  std::string error;
  VkPipeline pipeline = pipelineFor(device.context, device.pipelines, key, &error);
  if (!pipeline) reportOnce("Vulkan", error);
  return pipeline;
}

// Waits for the device to go idle first, so nothing destroyed afterwards is still in use by
// submitted work.
void destroy(BackendDevice* backend) {
  VulkanDevice& device = vulkanDevice(backend);
  Context& context = device.context;
  // When createContext failed there is no device, and only the context itself is released.
  if (context.device) {
    context.vk.vkDeviceWaitIdle(context.device);
    destroyFrames(context, &device.frames);
    destroyTextureBindings(context, &device.bindings);
    destroyPipelines(context, &device.pipelines);
    destroyRenderTarget(context, &device.target);
    destroyStreamRing(context, &device.ring);
    destroyTexture(context, &device.white);
  }
  destroyContext(&context);
  // The device was allocated with new in createVulkanBackend; no member may be touched after this.
  delete &device;
}

DriverIdentity identity(BackendDevice* backend) {
  const Identity& of = vulkanDevice(backend).context.identity;
  DriverIdentity identity;
  identity.api = "Vulkan";
  char vendor[16];
  // The vendor id in four hex digits: 4096 becomes "0x1000".
  std::snprintf(vendor, sizeof vendor, "0x%04X", of.vendorId);
  identity.vendor = vendor;
  identity.renderer = of.deviceName;
  identity.version = of.apiVersion;
  identity.deviceName = of.deviceName;
  identity.deviceType = of.deviceType;
  identity.driverName = of.driverName;
  identity.driverInfo = of.driverInfo;
  identity.apiVersion = of.apiVersion;
  const vk::Frames& frames = vulkanDevice(backend).frames;
  // Headless devices have no swapchain, so their presentMode stays unset.
  if (frames.window) {
    switch (frames.swapchain.presentMode) {
      case VK_PRESENT_MODE_IMMEDIATE_KHR:
        identity.presentMode = "immediate";
        break;
      case VK_PRESENT_MODE_MAILBOX_KHR:
        identity.presentMode = "mailbox";
        break;
      // Every mode other than immediate and mailbox, FIFO among them, is reported as "fifo".
      default:
        identity.presentMode = "fifo";
        break;
    }
  }
  return identity;
}

ApiCallCounter& calls(BackendDevice* backend) { return vulkanDevice(backend).context.calls; }

int samples(BackendDevice* backend) {
  const vk::RenderTarget& target = vulkanDevice(backend).target;
  // A single-sample target reports 0 rather than 1.
  return multisampled(target) ? static_cast<int>(target.samples) : 0;
}

std::uint64_t pipelinesMade(BackendDevice* backend) { return vulkanDevice(backend).pipelines.made; }

// Uploads and releases wait for the work recorded and submitted so far; what the draws had
// bound is bound again.
void settle(VulkanDevice& device, bool idle) {
  std::string error;
  if (!flushFrame(device.context, device.frames, &error)) reportOnce("Vulkan", error);
  if (idle) waitForFrames(device.context, device.frames);
}

// Usage covers vertex, index and transfer destination, so one buffer serves either kind of D3D9
// buffer and can be written by uploads. The unnamed flag is not used.
BackendHandle createBuffer(BackendDevice* backend, std::uint32_t bytes, bool,
                           const std::uint8_t* initial) {
  VulkanDevice& device = vulkanDevice(backend);
  auto* buffer = new vk::Buffer;
  std::string error;
  bool ok = vk::createBuffer(device.context, bytes,
                             VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
                                 VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                             false, buffer, &error);
  if (ok) {
    // Work recorded so far is submitted before the upload, so draws recorded earlier run before
    // the new contents arrive.
    settle(device, false);
    ok = vk::uploadBuffer(device.context, *buffer, 0, bytes, initial, &error);
  }
  if (!ok) reportOnce("CreateVertexBuffer", error);
  // The handle is returned even when creation or upload failed, after the failure has been
  // reported once.
  return reinterpret_cast<BackendHandle>(buffer);
}

void uploadBuffer(BackendDevice* backend, BackendHandle handle, std::uint32_t offset,
                  std::uint32_t bytes, const std::uint8_t* data) {
  VulkanDevice& device = vulkanDevice(backend);
  auto* buffer = reinterpret_cast<vk::Buffer*>(handle);
  // A buffer whose creation failed has no VkBuffer and is skipped.
  if (!buffer->buffer) return;
  settle(device, false);
  std::string error;
  if (!vk::uploadBuffer(device.context, *buffer, offset, bytes, data, &error)) {
    reportOnce("Unlock", error);
  }
}

void destroyBuffer(BackendDevice* backend, BackendHandle handle, std::uint64_t) {
  VulkanDevice& device = vulkanDevice(backend);
  auto* buffer = reinterpret_cast<vk::Buffer*>(handle);
  settle(device, true);
  vk::destroyBuffer(device.context, buffer);
  delete buffer;
  // Bound may still name the freed VkBuffer, and a new buffer could receive the same handle, so
  // everything is bound afresh.
  device.bound.passes = ~std::uint64_t{0};
}

UINT maxTextureSize(BackendDevice* backend) {
  return vulkanDevice(backend).context.properties.limits.maxImageDimension2D;
}

// Only level 0's size is passed; vk::createTexture derives the sizes of the other levels itself.
HRESULT createTexture(BackendDevice* backend, const TextureLevel* levels, UINT levelCount,
                      bool opaque, BackendHandle* handle, std::string* why) {
  VulkanDevice& device = vulkanDevice(backend);
  settle(device, false);
  auto* texture = new vk::Texture;
  // Cleared first, so a failure recorded by an earlier call cannot choose the HRESULT below.
  device.context.lastFailure = VK_SUCCESS;
  if (!vk::createTexture(device.context, levels[0].width, levels[0].height, levelCount, opaque,
                         texture, why)) {
    delete texture;
    // Host memory exhaustion maps to E_OUTOFMEMORY; every other failure, device memory included,
    // maps to D3DERR_OUTOFVIDEOMEMORY.
    return device.context.lastFailure == VK_ERROR_OUT_OF_HOST_MEMORY ? E_OUTOFMEMORY
                                                                     : D3DERR_OUTOFVIDEOMEMORY;
  }
  *handle = reinterpret_cast<BackendHandle>(texture);
  return D3D_OK;
}

void uploadTexture(BackendDevice* backend, BackendHandle handle, UINT level,
                   const TextureLevel& copy, const RECT& rect) {
  VulkanDevice& device = vulkanDevice(backend);
  settle(device, false);
  auto* texture = reinterpret_cast<vk::Texture*>(handle);
  // The first texel of the rectangle, with rows copy.width texels apart: left 2, top 3 in a
  // 64-texel-wide level starts at (3 × 64 + 2) × 4 = 776 bytes, with a pitch of 256.
  const std::uint8_t* first =
      copy.texels + (static_cast<std::size_t>(rect.top) * copy.width + rect.left) * 4;
  std::string error;
  if (!vk::uploadTexture(
          device.context, *texture, level, static_cast<std::uint32_t>(rect.left),
          static_cast<std::uint32_t>(rect.top), static_cast<std::uint32_t>(rect.right - rect.left),
          static_cast<std::uint32_t>(rect.bottom - rect.top), first, copy.width * 4, &error)) {
    reportOnce("UnlockRect", error);
  }
}

void destroyTexture(BackendDevice* backend, BackendHandle handle) {
  VulkanDevice& device = vulkanDevice(backend);
  auto* texture = reinterpret_cast<vk::Texture*>(handle);
  settle(device, true);
  // Sets using the view are forgotten while the view still exists and after the device has
  // finished with them, as forgetTextureSets requires.
  forgetTextureSets(device.context, device.bindings, texture->image.view);
  vk::destroyTexture(device.context, texture);
  delete texture;
  // Clearing the cached set makes the next draw look texture 0's set up again instead of binding
  // one that may name this texture.
  device.textureSet = VK_NULL_HANDLE;
  device.bound.passes = ~std::uint64_t{0};
}

// The block layout is checked member by member before the program is accepted, and offsets and
// strides are handed back in floats rather than bytes.
bool createProgram(BackendDevice* backend, const VertexProgramCode& code, BackendHandle* handle,
                   ProgramLayout* layout, std::string* log) {
  VulkanDevice& device = vulkanDevice(backend);
  if (code.spirv.empty()) {
    *log = "the program has no SPIR-V for Vulkan";
    return false;
  }
  int id =
      addVertexProgram(device.context, device.pipelines, code.spirv.data(), code.spirv.size(), log);
  if (id < 0) return false;
  *layout = ProgramLayout{};
  for (const UniformBlockMember& member : code.block) {
    // The last float must end within the block: offset 16, stride 16, four elements of four floats
    // end at 16 + 16 × 3 + 16 = 80 bytes, which must not exceed blockSize. Offsets and strides
    // must be multiples of 4.
    if (member.offset % 4 != 0 || member.stride % 4 != 0 ||
        member.offset +
                member.stride *
                    static_cast<std::uint32_t>(std::max(member.info.elementCount - 1, 0)) +
                static_cast<std::uint32_t>(member.info.floatsPerElement) * 4 >
            code.blockSize) {
      *log = "uniform " + member.info.name + " lies outside the program's uniform block";
      return false;
    }
    // Byte offsets become float offsets: 16 bytes becomes 4.
    layout->uniforms.push_back({member.info, member.offset / 4, member.stride / 4});
  }
  layout->floats = code.blockSize / 4;
  auto* program = new VulkanProgram;
  program->id = static_cast<std::uint32_t>(id);
  program->blockSize = code.blockSize;
  *handle = reinterpret_cast<BackendHandle>(program);
  return true;
}

void destroyProgram(BackendDevice*, BackendHandle handle) {
  // The module stays with the pipelines made of it, until the device goes.
  delete reinterpret_cast<VulkanProgram*>(handle);
}

// The device's cached draw layout may belong to this declaration, so it is marked invalid and
// rebuilt on the next indexed draw.
void forgetDeclaration(BackendDevice* backend, std::uint64_t serial) {
  VulkanDevice& device = vulkanDevice(backend);
  std::erase_if(device.layouts,
                [serial](const LayoutEntry& entry) { return entry.declaration == serial; });
  device.drawLayoutValid = false;
}

// Makes the pipeline of the key with each prepared blend pair, and without dynamic state
// with the culling modes the benchmark sets.
void prepareVariants(VulkanDevice& device, PipelineKey key, bool varyCull) {
  // The seven prepared pairs, plus the key's own pair when it blends; that pair may repeat a
  // prepared one.
  std::vector<std::array<std::uint8_t, 2>> blends(kPreparedBlends.begin(), kPreparedBlends.end());
  if (key.blend) blends.push_back({key.sourceBlend, key.destinationBlend});
  for (const auto& pair : blends) {
    // Every variant blends, so no pipeline with blending off is made here.
    key.blend = 1;
    key.sourceBlend = pair[0];
    key.destinationBlend = pair[1];
    // Without varyCull the variant keeps the key's culling, and the loop asks for the same key
    // twice.
    for (std::uint8_t cull : {D3DCULL_NONE, D3DCULL_CCW}) {
      PipelineKey variant = key;
      if (varyCull) variant.cull = cull;
      pipelineOf(device, bakedKey(device.pipelines, variant));
    }
  }
}

void prepareDraws(BackendDevice* backend, const DeviceState& state,
                  const std::vector<VertexDeclaration*>& declarations,
                  VertexProgram* const* programs, std::size_t programCount) {
  VulkanDevice& device = vulkanDevice(backend);
  // A draw goes to the multisampled pass only when the target is multisampled and
  // D3DRS_MULTISAMPLEANTIALIAS is on, the same test beginDraw uses.
  const bool target = multisampled(device.target);
  const bool antialias = state.renderStates[D3DRS_MULTISAMPLEANTIALIAS] != FALSE;
  // With dynamic state culling is set per draw and needs no variants.
  const bool varyCull = !device.pipelines.dynamicState;
  for (std::size_t i = 0; i < programCount; ++i) {
    const VulkanProgram& program = programOf(*programs[i]);
    const std::uint32_t inputs = device.pipelines.programs[program.id].inputs;
    for (const VertexDeclaration* declaration : declarations) {
      // A declaration must supply every input of the program: inputs 0b111 with a location mask of
      // 0b011 is skipped.
      if ((declaration->locationMask() & inputs) != inputs) continue;
      // Without dynamic strides: each stream's vertex as packed as the declaration allows.
      std::array<std::uint32_t, kMaxVertexStreams> strides{};
      if (!device.pipelines.dynamicState) {
        for (const D3DVERTEXELEMENT9& element : declaration->elements()) {
          // A D3DCOLOR takes 4 bytes and FLOAT1 to FLOAT4 take 4 × (type + 1), so FLOAT3 at offset
          // 0 and a colour at offset 12 give a stride of 16.
          std::uint32_t size = element.Type == D3DDECLTYPE_D3DCOLOR ? 4 : 4u * (element.Type + 1u);
          if (element.Stream < kMaxVertexStreams) {
            strides[element.Stream] = std::max(strides[element.Stream], element.Offset + size);
          }
        }
      }
      std::uint32_t layout = layoutIdFor(device, *declaration, strides);
      prepareVariants(
          device, keyOf(device, state, program.id, layout, D3DPT_TRIANGLELIST, target && antialias),
          varyCull);
    }
  }
  // The sprite pipelines are made once per device, whatever states later calls hold.
  if (device.pretransformedPrepared) return;
  device.pretransformedPrepared = true;
  // Sprites: in either pass, with depth off or tested without writes.
  std::uint32_t layout = addVertexLayout(
      device.pipelines,
      pretransformedLayout(device.pipelines.dynamicState ? 0 : kPretransformedStride));
  for (bool multi : {false, true}) {
    // A single-sample target never draws in the multisampled pass, so that pass's sprites are made
    // only for a multisampled target.
    if (multi && !target) continue;
    PipelineKey key =
        keyOf(device, state, kPretransformedProgram, layout, D3DPT_TRIANGLEFAN, multi);
    for (bool depth : {false, true}) {
      PipelineKey variant = key;
      // Depth is tested only when the target has depth, and never written, with the device's
      // current depth function.
      variant.depthTest = depth && device.target.hasDepth;
      variant.depthWrite = 0;
      variant.depthFunc = compareOf(state.renderStates[D3DRS_ZFUNC], "D3DRS_ZFUNC");
      variant.cull = D3DCULL_NONE;
      prepareVariants(device, variant, false);
    }
  }
}

// Converts PixelRects of the target to Vulkan rectangles.
std::array<VkRect2D, 16> rectsOf(const PixelRect* regions, std::size_t count) {
  std::array<VkRect2D, 16> rects{};
  for (std::size_t i = 0; i < count && i < rects.size(); ++i) {
    const PixelRect& r = regions[i];
    rects[i] = {{r.x, r.y},
                {static_cast<std::uint32_t>(r.width), static_cast<std::uint32_t>(r.height)}};
  }
  return rects;
}

void clear(BackendDevice* backend, DeviceState&, DWORD flags, D3DCOLOR colour, float z,
           const PixelRect* regions, std::size_t regionCount) {
  VulkanDevice& device = vulkanDevice(backend);
  // A D3DCOLOR holds alpha, red, green, blue from the high byte down: 0x80FF0000 becomes red 1,
  // green 0, blue 0, alpha 128 / 255.
  const float rgba[4] = {static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                         static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                         static_cast<float>(colour & 0xFF) / 255.0f,
                         static_cast<float>((colour >> 24) & 0xFF) / 255.0f};
  const vk::RenderTarget& target = device.target;
  // Regions go in batches of 16: 20 regions clear 16, then 4.
  for (std::size_t first = 0; first < regionCount; first += 16) {
    std::size_t count = std::min<std::size_t>(16, regionCount - first);
    std::array<VkRect2D, 16> rects = rectsOf(regions + first, count);
    // Only a single region covering the whole target counts as whole; a batch of several regions
    // never does, even if together they cover it.
    bool whole = regionCount == 1 && rects[0].offset.x == 0 && rects[0].offset.y == 0 &&
                 rects[0].extent.width == target.width && rects[0].extent.height == target.height;
    bool began = false;
    // A clear may begin the frame's command buffer; its ring frame and recording count then
    // advance as for a draw, so later draws see a new recording.
    frameCommands(device.context, device.frames, &began);
    if (began) {
      beginRingFrame(device.ring, device.frames.current);
      ++device.recordings;
    }
    clearTarget(device.context, device.frames, target, (flags & D3DCLEAR_TARGET) != 0, rgba,
                (flags & D3DCLEAR_ZBUFFER) != 0, z, rects.data(), static_cast<std::uint32_t>(count),
                whole);
  }
}

// The pass a draw goes to, and its command buffer with the ring and the bound state ready.
VkCommandBuffer beginDraw(VulkanDevice& device, const DeviceState& state, bool* multiPass) {
  const auto& rs = state.renderStates;
  const vk::RenderTarget& target = device.target;
  vk::PictureUse use;
  // Depth is written only when it is also read; a target without depth does neither.
  use.depthRead = target.hasDepth && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
  use.depthWrite = use.depthRead && rs[D3DRS_ZWRITEENABLE] != FALSE;
  *multiPass = multisampled(target) && rs[D3DRS_MULTISAMPLEANTIALIAS] != FALSE;
  bool began = false;
  VkCommandBuffer commands =
      drawCommands(device.context, device.frames, target,
                   *multiPass ? PassKind::kMulti : PassKind::kSingle, use, &began);
  // Null means no command buffer could be had; every caller then drops its draw.
  if (!commands) return commands;
  if (began) {
    beginRingFrame(device.ring, device.frames.current);
    ++device.recordings;
  }
  // A new pass holds no bindings, so every cached binding is forgotten and will be made again.
  if (device.bound.passes != device.frames.passesBegun) {
    device.bound = Bound{};
    device.bound.passes = device.frames.passesBegun;
  }
  return commands;
}

// Room in the ring; when the frame's segment is full, the frame so far is submitted and
// waited for, and the segment starts again.
bool ringSpace(VulkanDevice& device, VkDeviceSize size, VkDeviceSize* offset, void** at) {
  if (allocateInRing(device.ring, size, offset, at)) return true;
  reportOnce("Vulkan", "a frame filled its " + std::to_string(kRingSegment >> 20) +
                           " MiB of draw data: it is submitted in parts");
  return false;
}

// Binds the pipeline and sets what the device's states call for, where the command buffer
// does not hold it already.
void applyStates(VulkanDevice& device, VkCommandBuffer commands, DeviceState& state,
                 VkPipeline pipeline) {
  auto& vk = device.context.vk;
  Bound& bound = device.bound;
  const auto& rs = state.renderStates;
  const std::uint32_t dirty = state.dirty;
  if (bound.pipeline != pipeline) {
    vk.vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    countCalls(device.context.calls);
    bound.pipeline = pipeline;
  }
  // The dynamic states are recomputed when culling or depth is dirty, or after a reset leaves cull
  // at -1.
  if (device.pipelines.dynamicState && ((dirty & (kDirtyCull | kDirtyDepth)) || bound.cull < 0)) {
    std::int32_t cull = static_cast<std::int32_t>(vkCullOf(cullOf(rs[D3DRS_CULLMODE])));
    std::int32_t test = device.target.hasDepth && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    std::int32_t write = test && rs[D3DRS_ZWRITEENABLE] != FALSE;
    // The depth function is set even when the test is off, keeping it current for when the test is
    // turned on.
    std::int32_t compare = vkCompareOf(compareOf(rs[D3DRS_ZFUNC], "D3DRS_ZFUNC"));
    if (bound.cull != cull) {
      vk.vkCmdSetCullModeEXT(commands, static_cast<VkCullModeFlags>(cull));
      countCalls(device.context.calls);
      bound.cull = cull;
    }
    if (bound.depthTest != test) {
      vk.vkCmdSetDepthTestEnableEXT(commands, test ? VK_TRUE : VK_FALSE);
      countCalls(device.context.calls);
      bound.depthTest = test;
    }
    if (bound.depthWrite != write) {
      vk.vkCmdSetDepthWriteEnableEXT(commands, write ? VK_TRUE : VK_FALSE);
      countCalls(device.context.calls);
      bound.depthWrite = write;
    }
    if (bound.depthCompare != compare) {
      vk.vkCmdSetDepthCompareOpEXT(commands, static_cast<VkCompareOp>(compare));
      countCalls(device.context.calls);
      bound.depthCompare = compare;
    }
  }
  if (!bound.viewport || (dirty & kDirtyViewport)) {
    // Render size: the viewport in the render target.
    const D3DVIEWPORT9& vp = state.viewport;
    // The D3D9 viewport is mapped through the render mapping into target pixels before flipping.
    PixelRect rect = toTarget(device.render, vp.X, vp.Y, vp.X + vp.Width, vp.Y + vp.Height);
    VkViewport viewport = flippedViewport(static_cast<float>(rect.x), static_cast<float>(rect.y),
                                          static_cast<float>(rect.width),
                                          static_cast<float>(rect.height), vp.MinZ, vp.MaxZ);
    // Negative corners clamp to 0 while the size stays: x -5 with width 20 gives a scissor at x 0
    // with width 20.
    VkRect2D scissor = {{std::max(rect.x, 0), std::max(rect.y, 0)},
                        {static_cast<std::uint32_t>(std::max(rect.width, 0)),
                         static_cast<std::uint32_t>(std::max(rect.height, 0))}};
    vk.vkCmdSetViewport(commands, 0, 1, &viewport);
    vk.vkCmdSetScissor(commands, 0, 1, &scissor);
    countCalls(device.context.calls, 2);
    bound.viewport = true;
  }
  // The push constants are rebuilt only when the fixed-function version moves; viewport, pixel
  // shift and stage 0 change together with it.
  if (device.fixedFunctionVersion != state.fixedFunctionVersion) {
    device.fixedFunctionVersion = state.fixedFunctionVersion;
    const auto& stage = state.stageStates[0];
    const D3DVIEWPORT9& vp = state.viewport;
    DevicePush& push = device.push;
    push.viewport[0] = static_cast<float>(vp.X);
    push.viewport[1] = static_cast<float>(vp.Y);
    push.viewport[2] = static_cast<float>(vp.Width);
    push.viewport[3] = static_cast<float>(vp.Height);
    std::memcpy(push.pixelShift, state.pixelShift.data(), sizeof push.pixelShift);
    push.colorStage[0] = static_cast<std::int32_t>(stage[D3DTSS_COLOROP]);
    push.colorStage[1] = static_cast<std::int32_t>(stage[D3DTSS_COLORARG1]);
    push.colorStage[2] = static_cast<std::int32_t>(stage[D3DTSS_COLORARG2]);
    push.alphaStage[0] = static_cast<std::int32_t>(stage[D3DTSS_ALPHAOP]);
    push.alphaStage[1] = static_cast<std::int32_t>(stage[D3DTSS_ALPHAARG1]);
    push.alphaStage[2] = static_cast<std::int32_t>(stage[D3DTSS_ALPHAARG2]);
    // An equal rebuilt block keeps the earlier push, so pushDeviceConstants runs only for a real
    // change.
    bound.pushed = bound.pushed && bound.push == push;
  }
  if (!bound.pushed) {
    pushDeviceConstants(device.context, device.pipelines, commands, device.push);
    bound.push = device.push;
    bound.pushed = true;
  }
  // The sampler comes from sampler 0's states; a new key costs one samplerFor lookup and clears
  // the texture set, since that set pairs the view with the old sampler.
  if ((dirty & kDirtySampler0) || !device.sampler) {
    const auto& ss = state.samplerStates[0];
    SamplerKey sampler;
    sampler.minFilter = ss[D3DSAMP_MINFILTER];
    sampler.magFilter = ss[D3DSAMP_MAGFILTER];
    sampler.mipFilter = ss[D3DSAMP_MIPFILTER];
    sampler.addressU = ss[D3DSAMP_ADDRESSU];
    sampler.addressV = ss[D3DSAMP_ADDRESSV];
    sampler.addressW = ss[D3DSAMP_ADDRESSW];
    sampler.border = ss[D3DSAMP_BORDERCOLOR];
    if (!device.sampler || !(sampler == device.samplerKey)) {
      device.sampler = samplerFor(device.context, device.bindings, sampler);
      device.samplerKey = sampler;
      device.textureSet = VK_NULL_HANDLE;
    }
  }
  if ((dirty & (kDirtyTexture0 | kDirtySampler0)) || !device.textureSet) {
    Texture* texture = state.textures[0];
    // Without a texture on stage 0 the white 1×1 texture is sampled.
    vk::Texture& image =
        texture ? *reinterpret_cast<vk::Texture*>(texture->handle()) : device.white;
    // Each texture remembers its set with the last sampler, so redrawing with the same sampler
    // skips textureSetFor's search.
    if (image.lastSampler != device.sampler || !image.lastSet) {
      // A null sampler gives no set; the draw then keeps whatever set is bound.
      image.lastSet = device.sampler
                          ? textureSetFor(device.context, device.bindings, device.pipelines,
                                          image.image.view, device.sampler)
                          : VK_NULL_HANDLE;
      image.lastSampler = device.sampler;
      if (!image.lastSet) reportOnce("Vulkan", "no room for a texture's descriptor set");
    }
    device.textureSet = image.lastSet;
  }
  // A null set is never bound.
  if (device.textureSet && bound.textureSet != device.textureSet) {
    vk.vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, device.pipelines.layout,
                               1, 1, &device.textureSet, 0, nullptr);
    countCalls(device.context.calls);
    bound.textureSet = device.textureSet;
  }
}

// Binds the (0, 0, 0, 1) input of what a declaration does not supply.
void bindDefaultInput(VulkanDevice& device, VkCommandBuffer commands) {
  if (device.bound.defaultInput) return;
  const VkDeviceSize offset = 0;
  const VkDeviceSize stride = 0;
  if (device.pipelines.dynamicState) {
    device.context.vk.vkCmdBindVertexBuffers2EXT(commands, kDefaultInputBinding, 1,
                                                 &device.pipelines.defaultInput.buffer, &offset,
                                                 nullptr, &stride);
    countCalls(device.context.calls);
  } else {
    vk::bindDefaultInput(device.context, device.pipelines, commands);
  }
  device.bound.defaultInput = true;
}

// The user's vertices are copied into the ring and drawn from it as stream 0, through the
// pretransformed program.
void drawUser(BackendDevice* backend, DeviceState& state, const UserDraw& draw) {
  VulkanDevice& device = vulkanDevice(backend);
  bool multiPass = false;
  VkCommandBuffer commands = beginDraw(device, state, &multiPass);
  if (!commands) return;
  VkDeviceSize offset = 0;
  void* at = nullptr;
  // Vertex count times stride: 4 vertices of 28 bytes take 112 bytes.
  const VkDeviceSize bytes = VkDeviceSize(draw.vertexCount) * draw.stride;
  if (!ringSpace(device, bytes, &offset, &at)) {
    settle(device, false);
    commands = beginDraw(device, state, &multiPass);
    // After settling a new command buffer has begun, so this second allocation comes from a fresh
    // ring frame; if it still fails the draw is dropped.
    if (!commands || !allocateInRing(device.ring, bytes, &offset, &at)) return;
  }
  std::memcpy(at, draw.vertices, bytes);
  // With dynamic strides the layout bakes stride 0 and the real stride is given when the buffer is
  // bound.
  const std::uint32_t stride = device.pipelines.dynamicState ? 0 : draw.stride;
  if (!device.pretransformedLayout || device.pretransformedStride != stride) {
    device.pretransformedLayout =
        addVertexLayout(device.pipelines, pretransformedLayout(stride)) + 1;
    device.pretransformedStride = stride;
  }
  VkPipeline pipeline = pipelineOfDraw(device, state, kPretransformedProgram,
                                       device.pretransformedLayout - 1, draw.type, multiPass);
  if (!pipeline) return;
  applyStates(device, commands, state, pipeline);
  auto& vk = device.context.vk;
  bindDefaultInput(device, commands);
  if (device.pipelines.dynamicState) {
    const VkDeviceSize stride = draw.stride;
    vk.vkCmdBindVertexBuffers2EXT(commands, 0, 1, &device.ring.buffer.buffer, &offset, nullptr,
                                  &stride);
  } else {
    vk.vkCmdBindVertexBuffers(commands, 0, 1, &device.ring.buffer.buffer, &offset);
  }
  device.bound.vertexStreams = false;  // stream 0 is the ring's now
  vk.vkCmdDraw(commands, draw.vertexCount, 1, 0, 0);
  // Counts the vertex buffer binding and the draw.
  countCalls(device.context.calls, 2);
  // Clears every dirty group except vertex input, so the next indexed draw still rebuilds its
  // layout.
  state.dirty &= kDirtyVertexInput;
}

// The parameter block's set for blocks of the size: one set over the ring, bound with a
// dynamic offset per block.
VkDescriptorSet parameterSet(VulkanDevice& device, std::uint32_t size) {
  for (const auto& [held, set] : device.parameterSets) {
    if (held == size) return set;
  }
  VkDescriptorSet set =
      parameterSetFor(device.context, device.pipelines, device.ring.buffer.buffer, size);
  if (set) device.parameterSets.push_back({size, set});
  return set;
}

// Copies the parameters when needed, finds the layout and pipeline, then binds only what differs
// from `bound` before the indexed draw.
void drawIndexed(BackendDevice* backend, DeviceState& state, D3DPRIMITIVETYPE type, UINT indexCount,
                 INT baseVertex, UINT startIndex) {
  VulkanDevice& device = vulkanDevice(backend);
  bool multiPass = false;
  VkCommandBuffer commands = beginDraw(device, state, &multiPass);
  if (!commands) return;
  VertexProgram& program = *state.vertexProgram;
  VulkanProgram& vulkan = programOf(program);
  const VertexDeclaration& declaration = *state.declaration;
  const std::uint32_t streamMask = declaration.streamMask();

  // The program's parameters: copied into the ring when they changed, or when this
  // recording holds no copy of them.
  if (vulkan.blockSize > 0 &&
      (!program.changed().empty() || vulkan.blockRecording != device.recordings)) {
    VkDeviceSize offset = 0;
    void* at = nullptr;
    // If the ring is full the recording is submitted and a new one begun, so blockRecording below
    // names the new recording.
    if (!ringSpace(device, vulkan.blockSize, &offset, &at)) {
      settle(device, false);
      commands = beginDraw(device, state, &multiPass);
      if (!commands || !allocateInRing(device.ring, vulkan.blockSize, &offset, &at)) return;
    }
    std::memcpy(at, program.values(), vulkan.blockSize);
    // Each changed uniform's dirty range is reset, since the whole block has just been copied.
    for (int index : program.changed()) {
      VertexProgram::Uniform& uniform = program.uniforms()[static_cast<std::size_t>(index)];
      uniform.dirtyBegin = uniform.dirtyEnd = 0;
    }
    program.changed().clear();
    vulkan.blockRecording = device.recordings;
    vulkan.blockOffset = offset;
  }

  // A new layout may bake other strides or streams, so the streams are bound again.
  if ((state.dirty & kDirtyVertexInput) || !device.drawLayoutValid) {
    device.drawLayout = layoutIdFor(device, declaration, bakedStrides(device, state, streamMask));
    device.drawLayoutValid = true;
    device.bound.vertexStreams = false;
  }
  VkPipeline pipeline =
      pipelineOfDraw(device, state, vulkan.id, device.drawLayout, type, multiPass);
  if (!pipeline) return;
  applyStates(device, commands, state, pipeline);
  auto& vk = device.context.vk;
  Bound& bound = device.bound;

  if (vulkan.blockSize > 0) {
    VkDescriptorSet set = parameterSet(device, vulkan.blockSize);
    auto offset = static_cast<std::uint32_t>(vulkan.blockOffset);
    // Bound again when the block moved within the ring, even with the same set.
    if (set && (bound.parameterSet != set || bound.parameterOffset != offset)) {
      vk.vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, device.pipelines.layout,
                                 0, 1, &set, 1, &offset);
      countCalls(device.context.calls);
      bound.parameterSet = set;
      bound.parameterOffset = offset;
    }
  }
  bindDefaultInput(device, commands);
  // Streams are bound after a layout change, after drawUser took stream 0, or after a reset; other
  // draws reuse them.
  if (!bound.vertexStreams) {
    for (std::uint32_t mask = streamMask; mask != 0; mask &= mask - 1) {
      const auto stream = static_cast<std::uint32_t>(std::countr_zero(mask));
      if (stream >= kMaxVertexStreams) continue;
      const StreamSource& source = state.streams[stream];
      const auto* buffer = reinterpret_cast<const vk::Buffer*>(source.buffer->handle());
      const VkDeviceSize offset = source.offset;
      if (device.pipelines.dynamicState) {
        const VkDeviceSize stride = source.stride;
        vk.vkCmdBindVertexBuffers2EXT(commands, stream, 1, &buffer->buffer, &offset, nullptr,
                                      &stride);
      } else {
        vk.vkCmdBindVertexBuffers(commands, stream, 1, &buffer->buffer, &offset);
      }
      countCalls(device.context.calls);
    }
    bound.vertexStreams = true;
  }
  const IndexBuffer& indices = *state.indices;
  const auto* indexBuffer = reinterpret_cast<const vk::Buffer*>(indices.handle());
  // Indices of 4 bytes are 32-bit; every other size is taken as 16-bit.
  const VkIndexType indexType =
      indices.indexSize() == 4 ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16;
  if (bound.indexBuffer != indexBuffer->buffer || bound.indexType != indexType) {
    // Bound at offset 0; startIndex is given to the draw instead.
    vk.vkCmdBindIndexBuffer(commands, indexBuffer->buffer, 0, indexType);
    countCalls(device.context.calls);
    bound.indexBuffer = indexBuffer->buffer;
    bound.indexType = indexType;
  }
  // baseVertex becomes the draw's vertex offset, added to every index.
  vk.vkCmdDrawIndexed(commands, indexCount, 1, startIndex, baseVertex, 0);
  countCalls(device.context.calls);
  // Every dirty group has now been applied.
  state.dirty = 0;
}

bool readPicture(BackendDevice* backend, std::vector<std::uint8_t>* rgba, std::string* error) {
  VulkanDevice& device = vulkanDevice(backend);
  return vk::readPicture(device.context, device.frames, device.target, rgba, error);
}

// A command buffer is begun if none exists, so presenting has one even in a frame without clears
// or draws.
bool present(BackendDevice* backend, std::string* error) {
  VulkanDevice& device = vulkanDevice(backend);
  bool began = false;
  frameCommands(device.context, device.frames, &began);
  if (began) {
    beginRingFrame(device.ring, device.frames.current);
    ++device.recordings;
  }
  return presentFrame(device.context, device.frames, device.target, error);
}

constexpr BackendOps kVulkanOps = {
    .api = "Vulkan",
    .destroy = destroy,
    .identity = identity,
    .calls = calls,
    .samples = samples,
    .pipelinesMade = pipelinesMade,
    .createBuffer = createBuffer,
    .uploadBuffer = uploadBuffer,
    .destroyBuffer = destroyBuffer,
    .maxTextureSize = maxTextureSize,
    .createTexture = createTexture,
    .uploadTexture = uploadTexture,
    .destroyTexture = destroyTexture,
    .createProgram = createProgram,
    .destroyProgram = destroyProgram,
    .forgetDeclaration = forgetDeclaration,
    .prepareDraws = prepareDraws,
    .clear = clear,
    .drawUser = drawUser,
    .drawIndexed = drawIndexed,
    .readPicture = readPicture,
    .present = present,
};

// Creates the target, frames, pipelines, ring and white texture in that order; each step runs only
// if the ones before succeeded.
bool initialise(VulkanDevice& device, const DeviceSetup& setup, SDL_Window* surfaceWindow,
                std::string* error) {
  Context& context = device.context;
  const RenderMapping& mapping = setup.mapping;
  bool ok =
      createRenderTarget(context, static_cast<std::uint32_t>(mapping.targetWidth),
                         static_cast<std::uint32_t>(mapping.targetHeight), setup.samples,
                         setup.depth, &device.target, error) &&
      createFrames(context, device.target, surfaceWindow, mapping.picture, &device.frames, error) &&
      createPipelines(context, device.target, &device.pipelines, error);
  // At least 16 and at least the device's uniform offset alignment: a limit of 256 gives 256, a
  // limit of 4 gives 16.
  VkDeviceSize alignment =
      std::max<VkDeviceSize>(16, context.properties.limits.minUniformBufferOffsetAlignment);
  ok =
      ok && createStreamRing(context, kRingSegment,
                             VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                             alignment, &device.ring, error);
  // Not opaque, so the white texel's alpha of 255 is what samples.
  ok = ok && vk::createTexture(context, 1, 1, 1, false, &device.white, error);
  if (ok) {
    // A missing texture samples as opaque white.
    const std::uint8_t white[4] = {255, 255, 255, 255};
    ok = vk::uploadTexture(context, device.white, 0, 0, 0, 1, 1, white, 4, error);
  }
  if (ok && multisampled(device.target)) {
    // The copies into every sample read the single-sample images by texel.
    SamplerKey point;
    // Other sampler states keep SamplerKey's defaults.
    point.addressU = point.addressV = point.addressW = D3DTADDRESS_CLAMP;
    VkSampler sampler = samplerFor(context, device.bindings, point);
    vk::PictureCopy& copy = device.frames.copy;
    copy.pipeline = device.pipelines.pictureCopy;
    copy.depthPipeline = device.pipelines.depthCopy;
    copy.resolvePipeline = device.pipelines.depthResolve;
    copy.layout = device.pipelines.layout;
    if (sampler) {
      copy.set = textureSetFor(context, device.bindings, device.pipelines,
                               device.target.colour.view, sampler);
      if (device.target.hasDepth) {
        copy.depthSet = textureSetFor(context, device.bindings, device.pipelines,
                                      device.target.depth.view, sampler);
        copy.multiDepthSet = textureSetFor(context, device.bindings, device.pipelines,
                                           device.target.multiDepth.view, sampler);
      }
    }
    // The colour set is always required; the two depth sets only when the target has depth.
    ok = copy.set && ((copy.depthSet && copy.multiDepthSet) || !device.target.hasDepth);
    if (!ok) *error = "the Vulkan device has no room for the picture's descriptor sets";
  }
  return ok;
}

}  // namespace

void setDynamicStateAllowed(bool allowed) { dynamicStateAllowed = allowed; }

Backend createVulkanBackend(const DeviceSetup& setup, std::string* error) {
  // SDL's headless drivers make windows without Vulkan: those render into the target alone.
  SDL_Window* surfaceWindow = setup.window && (SDL_GetWindowFlags(setup.window) & SDL_WINDOW_VULKAN)
                                  ? setup.window
                                  : nullptr;
  auto* device = new VulkanDevice;
  device->render = setup.mapping;
  ContextOptions options;
  options.window = surfaceWindow;
  options.dynamicState = dynamicStateAllowed;
  std::string reason;
  // A context failure clears `error` and returns an empty Backend, with the reason reported once.
  if (!createContext(options, &device->context, &reason)) {
    // Said once, as the sample count probe says it.
    reportOnce("Vulkan", reason);
    error->clear();
    destroy(device);
    return {};
  }
  // `error` says why initialisation failed; the partly made device is released before returning.
  if (!initialise(*device, setup, surfaceWindow, error)) {
    destroy(device);
    return {};
  }
  return {&kVulkanOps, device};
}

// Asked once, of a device made for the question and released again.
const std::vector<int>& vulkanSampleCounts() {
  // The answer is cached for the process, a failed probe included, whose empty list is returned on
  // every later call.
  static bool asked = false;
  static std::vector<int> counts;
  if (asked) return counts;
  asked = true;
  Context context;
  std::string reason;
  if (!createContext(ContextOptions{}, &context, &reason)) {
    reportOnce("Vulkan", reason);
    return counts;
  }
  counts = context.sampleCounts;
  destroyContext(&context);
  return counts;
}

}  // namespace tolvanne::d3d9
