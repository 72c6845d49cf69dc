/*
 * Turns D3D9 render state into Vulkan objects and per-draw commands. createPipelines builds the
 * shared pipeline and descriptor layouts, the parameter pool, the fixed-function pixel stage, the
 * render target's copy pipelines, the built-in pretransformed vertex program and the (0, 0, 0, 1)
 * default-input buffer; destroyPipelines frees them. Vertex programs and vertex layouts are
 * registered as indices that a PipelineKey names alongside the baked state. A key goes through
 * bakedKey, then pipelineFor, which returns a cached pipeline or builds one and caches it, feeding
 * program inputs the layout lacks from the default-input binding. The remaining functions record
 * per-draw work against the layout and handles that createPipelines stored in the shared Pipelines
 * value.
 */
#include "platform/d3d9/vk/pipelines.h"

#include <cstring>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/vk/builtin_shaders.h"

namespace tolvanne::d3d9::vk {
namespace {

// The default branch covers D3DCMP_ALWAYS and any value outside the D3DCMP range, so an unknown
// comparison never fails a pipeline; it always passes.
VkCompareOp compareOp(std::uint8_t func) {
  switch (func) {
    case D3DCMP_NEVER:
      return VK_COMPARE_OP_NEVER;
    case D3DCMP_LESS:
      return VK_COMPARE_OP_LESS;
    case D3DCMP_EQUAL:
      return VK_COMPARE_OP_EQUAL;
    case D3DCMP_LESSEQUAL:
      return VK_COMPARE_OP_LESS_OR_EQUAL;
    case D3DCMP_GREATER:
      return VK_COMPARE_OP_GREATER;
    case D3DCMP_NOTEQUAL:
      return VK_COMPARE_OP_NOT_EQUAL;
    case D3DCMP_GREATEREQUAL:
      return VK_COMPARE_OP_GREATER_OR_EQUAL;
    default:
      return VK_COMPARE_OP_ALWAYS;
  }
}

// D3D9 applies one factor to colour and alpha alike (SRCCOLOR reads the source's alpha
// for the alpha channel), as Vulkan's colour factors do when used for alpha.
VkBlendFactor blendFactor(std::uint8_t factor) {
  // Any factor not listed, including D3DBLEND_ONE and the D3D9 factors this layer does not map,
  // becomes VK_BLEND_FACTOR_ONE.
  switch (factor) {
    case D3DBLEND_ZERO:
      return VK_BLEND_FACTOR_ZERO;
    case D3DBLEND_SRCCOLOR:
      return VK_BLEND_FACTOR_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
      return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
      return VK_BLEND_FACTOR_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
      return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
      return VK_BLEND_FACTOR_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
      return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
      return VK_BLEND_FACTOR_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
      return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    default:
      return VK_BLEND_FACTOR_ONE;
  }
}

// D3DCULL_CCW culls counter-clockwise faces, the back ones; D3DCULL_CW the front ones.
VkCullModeFlags cullMode(std::uint8_t cull) {
  // D3DCULL_NONE and any unknown value leave culling off.
  switch (cull) {
    case D3DCULL_CCW:
      return VK_CULL_MODE_BACK_BIT;
    case D3DCULL_CW:
      return VK_CULL_MODE_FRONT_BIT;
    default:
      return VK_CULL_MODE_NONE;
  }
}

// Reports false for D3DPT_POINTLIST and unknown types and leaves *topology unwritten; pipelineFor
// turns that into an error.
bool topologyOf(std::uint8_t primitive, VkPrimitiveTopology* topology) {
  switch (primitive) {
    case D3DPT_LINELIST:
      *topology = VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
      return true;
    case D3DPT_LINESTRIP:
      *topology = VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
      return true;
    case D3DPT_TRIANGLELIST:
      *topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
      return true;
    case D3DPT_TRIANGLESTRIP:
      *topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
      return true;
    case D3DPT_TRIANGLEFAN:
      *topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN;
      return true;
    default:
      return false;
  }
}

// codeSize is in bytes, so a module of count words takes count * 4. On failure the handle is
// nulled so that callers' null checks skip destroying it.
bool createModule(Context& context, const std::uint32_t* words, std::size_t count,
                  VkShaderModule* module, std::string* error) {
  VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  info.codeSize = count * sizeof(std::uint32_t);
  info.pCode = words;
  VkResult result = context.vk.vkCreateShaderModule(context.device, &info, nullptr, module);
  countCalls(context.calls);
  if (result != VK_SUCCESS) {
    *module = VK_NULL_HANDLE;
    *error = std::string("a Vulkan shader module: ") + resultName(result);
    return false;
  }
  return true;
}

// Both set layouts hold one binding at binding 0, so one create-info is reused with only pBindings
// changed. Each later step runs only if the earlier ones succeeded, so after a failure the handles
// not yet made stay null and destroyPipelines skips them.
bool createLayouts(Context& context, Pipelines* pipelines, std::string* error) {
  VkDescriptorSetLayoutBinding parameters{};
  parameters.binding = 0;
  parameters.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
  parameters.descriptorCount = 1;
  parameters.stageFlags = VK_SHADER_STAGE_VERTEX_BIT;
  VkDescriptorSetLayoutBinding texture{};
  texture.binding = 0;
  texture.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  texture.descriptorCount = 1;
  texture.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
  VkDescriptorSetLayoutCreateInfo set{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  set.bindingCount = 1;
  set.pBindings = &parameters;
  bool ok = context.vk.vkCreateDescriptorSetLayout(context.device, &set, nullptr,
                                                   &pipelines->parameterSetLayout) == VK_SUCCESS;
  set.pBindings = &texture;
  ok = ok && context.vk.vkCreateDescriptorSetLayout(context.device, &set, nullptr,
                                                    &pipelines->textureSetLayout) == VK_SUCCESS;
  // The order of sets fixes the set numbers the shaders use: parameters are set 0, the texture set
  // 1.
  VkDescriptorSetLayout sets[2] = {pipelines->parameterSetLayout, pipelines->textureSetLayout};
  // One push range covers both stages, so pushDeviceConstants must pass the same stage flags,
  // offset 0 and the full 64 bytes.
  VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                           sizeof(DevicePush)};
  VkPipelineLayoutCreateInfo layout{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  layout.setLayoutCount = 2;
  layout.pSetLayouts = sets;
  layout.pushConstantRangeCount = 1;
  layout.pPushConstantRanges = &push;
  ok = ok && context.vk.vkCreatePipelineLayout(context.device, &layout, nullptr,
                                               &pipelines->layout) == VK_SUCCESS;
  // The pool holds 8 dynamic uniform-buffer sets. parameterSetFor takes one per call and this file
  // never frees any, so at most 8 parameter sets exist at a time.
  VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 8};
  VkDescriptorPoolCreateInfo pool{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  pool.maxSets = 8;
  pool.poolSizeCount = 1;
  pool.pPoolSizes = &size;
  ok = ok && context.vk.vkCreateDescriptorPool(context.device, &pool, nullptr,
                                               &pipelines->parameterPool) == VK_SUCCESS;
  countCalls(context.calls, 4);
  if (!ok) *error = "the Vulkan device has no room for the pipeline layout";
  return ok;
}

// A pipeline that copies one of the target's images into another: a triangle over the
// target, no blending or culling. The picture's copy (into every sample) writes colour
// alone; the depth copy (into every sample) and the depth resolve (the first sample into
// the single-sample image) write depth alone, their test always passing.
enum class Copy { kPicture, kDepth, kDepthResolve };

// Builds the vertex and pixel modules, then one pipeline whose sample count and render pass match
// the image being written. The modules are destroyed on every path, including failure: a created
// pipeline no longer needs them.
bool createCopyPipeline(Context& context, Pipelines* pipelines, Copy copy, VkPipeline* pipeline,
                        std::string* error) {
  const bool depthCopy = copy != Copy::kPicture;
  SpirvCode vertex = pictureCopyVertexProgram();
  SpirvCode pixel = copy == Copy::kPicture ? pictureCopyPixelStage()
                    : copy == Copy::kDepth ? depthCopyPixelStage()
                                           : depthResolvePixelStage();
  // Null to start with, so the cleanup loop skips a module whose creation never ran or failed.
  VkShaderModule modules[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
  bool ok = createModule(context, vertex.words, vertex.count, &modules[0], error) &&
            createModule(context, pixel.words, pixel.count, &modules[1], error);
  if (ok) {
    VkPipelineShaderStageCreateInfo stages[2] = {
        {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
        {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = modules[0];
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = modules[1];
    stages[1].pName = "main";
    // Left empty: the copy pipelines take no vertex buffers.
    VkPipelineVertexInputStateCreateInfo vertexInput{
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    VkPipelineInputAssemblyStateCreateInfo assembly{
        VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo viewport{
        VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{
        VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_CLOCKWISE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{
        VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    // The depth resolve writes the single-sample image, so it rasterizes with one sample. The
    // other two copies write every sample of the multisampled pass.
    multisample.rasterizationSamples =
        copy == Copy::kDepthResolve ? VK_SAMPLE_COUNT_1_BIT : pipelines->samples;
    VkPipelineDepthStencilStateCreateInfo depth{
        VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    // The depth test stays on with ALWAYS because depth writes happen only when the test is
    // enabled. For the picture copy the zeroed struct leaves both off.
    if (depthCopy) {
      depth.depthTestEnable = VK_TRUE;
      depth.depthWriteEnable = VK_TRUE;
      depth.depthCompareOp = VK_COMPARE_OP_ALWAYS;
    }
    VkPipelineColorBlendAttachmentState blend{};
    // For the depth copies a write mask of 0 leaves the colour attachment untouched.
    if (!depthCopy) {
      blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                             VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    }
    VkPipelineColorBlendStateCreateInfo blendState{
        VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blendState.attachmentCount = 1;
    blendState.pAttachments = &blend;
    const VkDynamicState dynamics[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamics;
    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blendState;
    info.pDynamicState = &dynamic;
    info.layout = pipelines->layout;
    // The render pass must match the sample count chosen above: single-sample for the resolve,
    // multisampled for both copies.
    info.renderPass = copy == Copy::kDepthResolve ? pipelines->singlePass : pipelines->multiPass;
    VkResult result = context.vk.vkCreateGraphicsPipelines(context.device, context.pipelineCache, 1,
                                                           &info, nullptr, pipeline);
    countCalls(context.calls);
    // Counted before the result is checked, so a failed attempt also counts.
    ++pipelines->made;
    if (result != VK_SUCCESS) {
      *pipeline = VK_NULL_HANDLE;
      *error = std::string("a copy pipeline of the multisampled pass: ") + resultName(result);
      ok = false;
    }
  }
  for (VkShaderModule module : modules) {
    if (module) context.vk.vkDestroyShaderModule(context.device, module, nullptr);
  }
  return ok;
}

}  // namespace

// Reports false for declaration types with no mapping; *format is then left unwritten.
bool vertexFormatOf(std::uint8_t declarationType, VkFormat* format) {
  switch (declarationType) {
    case D3DDECLTYPE_FLOAT1:
      *format = VK_FORMAT_R32_SFLOAT;
      return true;
    case D3DDECLTYPE_FLOAT2:
      *format = VK_FORMAT_R32G32_SFLOAT;
      return true;
    case D3DDECLTYPE_FLOAT3:
      *format = VK_FORMAT_R32G32B32_SFLOAT;
      return true;
    case D3DDECLTYPE_FLOAT4:
      *format = VK_FORMAT_R32G32B32A32_SFLOAT;
      return true;
    case D3DDECLTYPE_D3DCOLOR:
      // A8R8G8B8 words are B, G, R, A in memory.
      *format = VK_FORMAT_B8G8R8A8_UNORM;
      return true;
    default:
      return false;
  }
}

// Stream 0 carries 28 bytes per vertex at least: four floats from offset 0, a colour word at 16
// and two floats at 20. Locations 0, 2 and 3 are fed. The other streams keep stride 0, so
// pipelineFor binds none of them.
VertexLayout pretransformedLayout(std::uint32_t stride) {
  VertexLayout layout;
  layout.inputs = {{0, 0, 0, VK_FORMAT_R32G32B32A32_SFLOAT},
                   {2, 0, 16, VK_FORMAT_B8G8R8A8_UNORM},
                   {3, 0, 20, VK_FORMAT_R32G32_SFLOAT}};
  layout.strides[0] = stride;
  return layout;
}

// Walks the SPIR-V instructions after the 5-word header. Each instruction's first word holds its
// word count in the high 16 bits and its opcode in the low 16. Example: OpVariable %12 in Input
// storage plus OpDecorate %12 Location 3 gives mask 0x8.
std::uint32_t spirvInputLocations(const std::uint32_t* words, std::size_t count) {
  constexpr std::uint32_t kOpDecorate = 71;
  constexpr std::uint32_t kOpVariable = 59;
  constexpr std::uint32_t kDecorationLocation = 30;
  constexpr std::uint32_t kStorageInput = 1;
  constexpr std::size_t kHeaderWords = 5;
  // Decorations may appear before or after the variables, so both are gathered first and matched
  // afterwards.
  std::unordered_map<std::uint32_t, std::uint32_t> locations;  // id -> location
  std::vector<std::uint32_t> inputs;
  for (std::size_t at = kHeaderWords; at < count;) {
    std::uint32_t opcode = words[at] & 0xFFFF;
    std::uint32_t length = words[at] >> 16;
    // A zero length would never advance, and an overrunning one would read past the module, so
    // either stops the walk with what has been found so far.
    if (length == 0 || at + length > count) break;
    // For OpDecorate, word 1 is the target id, word 2 the decoration and word 3 its literal; for
    // OpVariable, word 2 is the result id and word 3 the storage class.
    if (opcode == kOpDecorate && length >= 4 && words[at + 2] == kDecorationLocation) {
      locations[words[at + 1]] = words[at + 3];
    } else if (opcode == kOpVariable && length >= 4 && words[at + 3] == kStorageInput) {
      inputs.push_back(words[at + 2]);
    }
    at += length;
  }
  std::uint32_t mask = 0;
  for (std::uint32_t id : inputs) {
    auto found = locations.find(id);
    // Inputs without a Location decoration, such as built-ins, and locations of 32 or more set no
    // bit.
    if (found != locations.end() && found->second < 32) mask |= 1u << found->second;
  }
  return mask;
}

// Hashes the raw bytes of the key: each byte is XORed into a 64-bit value, which is then
// multiplied by a fixed prime. Equal keys hash alike only because the key has no padding, whose
// bytes would be indeterminate.
std::size_t PipelineKeyHash::operator()(const PipelineKey& key) const {
  unsigned char bytes[sizeof(PipelineKey)];
  std::memcpy(bytes, &key, sizeof bytes);
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
  return static_cast<std::size_t>(hash);
}

// Starts from an empty Pipelines so that, on any failure, destroyPipelines sees only the handles
// made here and null for the rest.
bool createPipelines(Context& context, const RenderTarget& target, Pipelines* pipelines,
                     std::string* error) {
  *pipelines = Pipelines{};
  pipelines->dynamicState = context.dynamicState;
  pipelines->singlePass = target.singlePass;
  pipelines->multiPass = target.multiPass;
  pipelines->samples = target.samples;
  SpirvCode pixel = fixedFunctionPixelStage();
  bool ok = createLayouts(context, pipelines, error) &&
            createModule(context, pixel.words, pixel.count, &pipelines->pixelStage, error);
  // Copy pipelines exist only for targets with a multisampled pass. The depth ones are made only
  // when the target has depth, and the resolve only after the depth copy succeeds.
  if (ok && target.multiPass) {
    ok = createCopyPipeline(context, pipelines, Copy::kPicture, &pipelines->pictureCopy, error) &&
         (!target.hasDepth ||
          (createCopyPipeline(context, pipelines, Copy::kDepth, &pipelines->depthCopy, error) &&
           createCopyPipeline(context, pipelines, Copy::kDepthResolve, &pipelines->depthResolve,
                              error)));
  }
  SpirvCode pretransformed = pretransformedVertexProgram();
  // programs is empty after the reset, so this first program gets index 0. The check makes sure
  // that index equals kPretransformedProgram, which PipelineKey uses by default.
  ok = ok && addVertexProgram(context, *pipelines, pretransformed.words, pretransformed.count,
                              error) == static_cast<int>(kPretransformedProgram);
  // Sixteen bytes, mapped so the four floats can be written directly.
  ok = ok && createBuffer(context, 4 * sizeof(float), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, true,
                          &pipelines->defaultInput, error);
  if (ok) {
    const float defaults[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(pipelines->defaultInput.mapped, defaults, sizeof defaults);
  } else {
    destroyPipelines(context, pipelines);
  }
  return ok;
}

// Destroys the cached pipelines, copy pipelines, modules, layouts, pool and default buffer, then
// resets the struct so no stale handle or cache entry is left. The render passes are the target's
// and are only forgotten.
void destroyPipelines(Context& context, Pipelines* pipelines) {
  auto& vk = context.vk;
  for (auto& entry : pipelines->pipelines)
    vk.vkDestroyPipeline(context.device, entry.second, nullptr);
  for (VkPipeline copy : {pipelines->pictureCopy, pipelines->depthCopy, pipelines->depthResolve}) {
    if (copy) vk.vkDestroyPipeline(context.device, copy, nullptr);
  }
  for (VertexProgram& program : pipelines->programs) {
    vk.vkDestroyShaderModule(context.device, program.module, nullptr);
  }
  if (pipelines->pixelStage)
    vk.vkDestroyShaderModule(context.device, pipelines->pixelStage, nullptr);
  if (pipelines->layout) vk.vkDestroyPipelineLayout(context.device, pipelines->layout, nullptr);
  if (pipelines->parameterSetLayout) {
    vk.vkDestroyDescriptorSetLayout(context.device, pipelines->parameterSetLayout, nullptr);
  }
  if (pipelines->textureSetLayout) {
    vk.vkDestroyDescriptorSetLayout(context.device, pipelines->textureSetLayout, nullptr);
  }
  if (pipelines->parameterPool) {
    vk.vkDestroyDescriptorPool(context.device, pipelines->parameterPool, nullptr);
  }
  destroyBuffer(context, &pipelines->defaultInput);
  *pipelines = Pipelines{};
}

// Returns an empty string when the words pass: the SPIR-V magic word, a version word no higher
// than the highest accepted one, instructions that stay within count, and at least one
// OpEntryPoint with the vertex execution model.
std::string checkVertexSpirv(const std::uint32_t* words, std::size_t count) {
  constexpr std::uint32_t kOpEntryPoint = 15;
  constexpr std::uint32_t kExecutionModelVertex = 0;
  constexpr std::size_t kHeaderWords = 5;
  if (!words || count < kHeaderWords || words[0] != 0x07230203u) return "it is not SPIR-V";
  if (words[1] > 0x00010600u) return "its SPIR-V version is unknown";
  bool vertexEntry = false;
  for (std::size_t at = kHeaderWords; at < count;) {
    std::uint32_t length = words[at] >> 16;
    // Comparing against count - at rather than at + length keeps a huge length from wrapping the
    // sum.
    if (length == 0 || length > count - at) return "an instruction passes the module's end";
    if ((words[at] & 0xFFFF) == kOpEntryPoint && length >= 3 &&
        words[at + 1] == kExecutionModelVertex) {
      vertexEntry = true;
    }
    at += length;
  }
  return vertexEntry ? std::string() : "it has no vertex entry point";
}

// Returns the program's index in programs. Indices stay valid because the vector only grows until
// destroyPipelines.
int addVertexProgram(Context& context, Pipelines& pipelines, const std::uint32_t* words,
                     std::size_t count, std::string* error) {
  // The build compiled and checked it; a module that is not even well formed is refused
  // here rather than handed to the driver.
  std::string problem = checkVertexSpirv(words, count);
  if (!problem.empty()) {
    *error = "the vertex program's SPIR-V is refused: " + problem;
    return -1;
  }
  VertexProgram program;
  if (!createModule(context, words, count, &program.module, error)) return -1;
  // The input mask lets pipelineFor keep only the layout attributes the program reads and feed the
  // rest from the default input.
  program.inputs = spirvInputLocations(words, count);
  pipelines.programs.push_back(program);
  return static_cast<int>(pipelines.programs.size() - 1);
}

// A linear search comparing inputs and strides. Equal layouts share one index, so keys built from
// them stay equal and share cached pipelines.
std::uint32_t addVertexLayout(Pipelines& pipelines, const VertexLayout& layout) {
  for (std::size_t i = 0; i < pipelines.vertexLayouts.size(); ++i) {
    if (pipelines.vertexLayouts[i] == layout) return static_cast<std::uint32_t>(i);
  }
  pipelines.vertexLayouts.push_back(layout);
  return static_cast<std::uint32_t>(pipelines.vertexLayouts.size() - 1);
}

// Zeroes the fields the pipeline ignores, so keys that differ only in them map to one cached
// pipeline. Example: blend off with different blend factors gives a single key. With dynamic
// state, depth and cull are set per draw and drop out entirely.
PipelineKey bakedKey(const Pipelines& pipelines, PipelineKey key) {
  if (!key.blend) {
    key.sourceBlend = 0;
    key.destinationBlend = 0;
  }
  if (pipelines.dynamicState) {
    key.depthTest = 0;
    key.depthWrite = 0;
    key.depthFunc = 0;
    key.cull = 0;
  } else if (!key.depthTest) {
    key.depthWrite = 0;
    key.depthFunc = 0;
  }
  return key;
}

// A missing key is built and cached; a failure caches nothing, so a later call tries again. Keys
// that have not passed through bakedKey still work but may build duplicate pipelines.
VkPipeline pipelineFor(Context& context, Pipelines& pipelines, const PipelineKey& key,
                       std::string* error) {
  auto found = pipelines.pipelines.find(key);
  if (found != pipelines.pipelines.end()) return found->second;
  if (key.program >= pipelines.programs.size() ||
      key.vertexLayout >= pipelines.vertexLayouts.size()) {
    *error = "a pipeline of an unknown program or vertex layout";
    return VK_NULL_HANDLE;
  }
  VkPrimitiveTopology topology;
  if (!topologyOf(key.primitive, &topology)) {
    *error = "primitive type " + std::to_string(key.primitive) + " is not offered on Vulkan";
    return VK_NULL_HANDLE;
  }
  const VertexProgram& program = pipelines.programs[key.program];
  const VertexLayout& layout = pipelines.vertexLayouts[key.vertexLayout];

  std::vector<VkVertexInputBindingDescription> bindings;
  std::vector<VkVertexInputAttributeDescription> attributes;
  std::uint32_t supplied = 0;
  // Only attributes the program reads are declared. Example: a layout supplying locations 0, 2 and
  // 5 for a program reading 0, 2 and 3 keeps 0 and 2, and supplied becomes 0x5.
  for (const VertexInput& input : layout.inputs) {
    if (!(program.inputs & (1u << input.location))) continue;
    attributes.push_back({input.location, input.binding, input.format, input.offset});
    supplied |= 1u << input.location;
  }
  // A binding is declared only for streams some kept attribute reads, taking its stride from the
  // layout.
  for (std::uint32_t stream = 0; stream < kMaxVertexStreams; ++stream) {
    bool read = false;
    for (const auto& attribute : attributes) read = read || attribute.binding == stream;
    if (read) bindings.push_back({stream, layout.strides[stream], VK_VERTEX_INPUT_RATE_VERTEX});
  }
  // In the example above missing is 0x8: location 3 then reads four floats at offset 0 of
  // kDefaultInputBinding. Stride 0 makes every vertex read the same (0, 0, 0, 1).
  std::uint32_t missing = program.inputs & ~supplied;
  if (missing) {
    bindings.push_back({kDefaultInputBinding, 0, VK_VERTEX_INPUT_RATE_VERTEX});
    for (std::uint32_t location = 0; location < 32; ++location) {
      if (missing & (1u << location)) {
        attributes.push_back({location, kDefaultInputBinding, VK_FORMAT_R32G32B32A32_SFLOAT, 0});
      }
    }
  }
  VkPipelineVertexInputStateCreateInfo vertexInput{
      VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  vertexInput.vertexBindingDescriptionCount = static_cast<std::uint32_t>(bindings.size());
  vertexInput.pVertexBindingDescriptions = bindings.data();
  vertexInput.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
  vertexInput.pVertexAttributeDescriptions = attributes.data();

  VkPipelineInputAssemblyStateCreateInfo assembly{
      VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  assembly.topology = topology;
  VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo raster{
      VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  // With dynamic state, culling is set per draw, so the baked value is only a placeholder.
  raster.cullMode =
      pipelines.dynamicState ? VkCullModeFlags{VK_CULL_MODE_NONE} : cullMode(key.cull);
  raster.frontFace = VK_FRONT_FACE_CLOCKWISE;
  raster.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo multisample{
      VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  multisample.rasterizationSamples = key.multisampled ? pipelines.samples : VK_SAMPLE_COUNT_1_BIT;
  VkPipelineDepthStencilStateCreateInfo depth{
      VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  // With the test off D3D9 writes no depth either.
  depth.depthTestEnable = key.depthTest ? VK_TRUE : VK_FALSE;
  depth.depthWriteEnable = key.depthTest && key.depthWrite ? VK_TRUE : VK_FALSE;
  // A depthFunc of 0 from bakedKey matches no D3DCMP case and becomes ALWAYS.
  depth.depthCompareOp = compareOp(key.depthFunc);
  VkPipelineColorBlendAttachmentState blend{};
  blend.blendEnable = key.blend ? VK_TRUE : VK_FALSE;
  blend.srcColorBlendFactor = blendFactor(key.sourceBlend);
  blend.dstColorBlendFactor = blendFactor(key.destinationBlend);
  blend.colorBlendOp = VK_BLEND_OP_ADD;
  // Alpha reuses the colour factors and the add operation, as D3D9 applies one factor pair to
  // both. Example: SRCALPHA and INVSRCALPHA blend alpha the same way as colour.
  blend.srcAlphaBlendFactor = blend.srcColorBlendFactor;
  blend.dstAlphaBlendFactor = blend.dstColorBlendFactor;
  blend.alphaBlendOp = VK_BLEND_OP_ADD;
  blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                         VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  VkPipelineColorBlendStateCreateInfo blendState{
      VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  blendState.attachmentCount = 1;
  blendState.pAttachments = &blend;
  // Viewport and scissor must stay first: without dynamic state, the count of 2 takes only them.
  const VkDynamicState dynamics[] = {VK_DYNAMIC_STATE_VIEWPORT,
                                     VK_DYNAMIC_STATE_SCISSOR,
                                     VK_DYNAMIC_STATE_CULL_MODE_EXT,
                                     VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE_EXT,
                                     VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE_EXT,
                                     VK_DYNAMIC_STATE_DEPTH_COMPARE_OP_EXT,
                                     VK_DYNAMIC_STATE_VERTEX_INPUT_BINDING_STRIDE_EXT};
  VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dynamic.dynamicStateCount = pipelines.dynamicState ? 7 : 2;
  dynamic.pDynamicStates = dynamics;

  // An alpha function that compareOp would treat as always passing is sent as D3DCMP_ALWAYS, so
  // the pixel stage sees only valid D3DCMP values. Example: 0 or 9 becomes ALWAYS.
  const std::int32_t alphaTest[2] = {compareOp(key.alphaFunc) == VK_COMPARE_OP_ALWAYS
                                         ? static_cast<std::int32_t>(D3DCMP_ALWAYS)
                                         : static_cast<std::int32_t>(key.alphaFunc),
                                     key.alphaRef};
  // Constant 0 is the alpha function at byte 0 and constant 1 the reference at byte 4, each 4
  // bytes of alphaTest.
  const VkSpecializationMapEntry entries[2] = {{0, 0, 4}, {1, 4, 4}};
  VkSpecializationInfo specialization{2, entries, sizeof alphaTest, alphaTest};
  VkPipelineShaderStageCreateInfo stages[2] = {
      {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
      {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = program.module;
  stages[0].pName = "main";
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = pipelines.pixelStage;
  stages[1].pName = "main";
  stages[1].pSpecializationInfo = &specialization;

  VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  info.stageCount = 2;
  info.pStages = stages;
  info.pVertexInputState = &vertexInput;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pDepthStencilState = &depth;
  info.pColorBlendState = &blendState;
  info.pDynamicState = &dynamic;
  info.layout = pipelines.layout;
  // The render pass must match the sample count chosen above, as the key's multisampled flag picks
  // both.
  info.renderPass = key.multisampled ? pipelines.multiPass : pipelines.singlePass;
  VkPipeline pipeline = VK_NULL_HANDLE;
  VkResult result = context.vk.vkCreateGraphicsPipelines(context.device, context.pipelineCache, 1,
                                                         &info, nullptr, &pipeline);
  countCalls(context.calls);
  if (result != VK_SUCCESS) {
    *error = std::string("a Vulkan pipeline: ") + resultName(result);
    return VK_NULL_HANDLE;
  }
  ++pipelines.made;
  pipelines.pipelines.emplace(key, pipeline);
  return pipeline;
}

// The set covers range bytes from offset 0; the dynamic offset given at bind time selects each
// draw's parameters. Returns null when the pool has no set left.
VkDescriptorSet parameterSetFor(Context& context, Pipelines& pipelines, VkBuffer buffer,
                                VkDeviceSize range) {
  VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  allocate.descriptorPool = pipelines.parameterPool;
  allocate.descriptorSetCount = 1;
  allocate.pSetLayouts = &pipelines.parameterSetLayout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  if (context.vk.vkAllocateDescriptorSets(context.device, &allocate, &set) != VK_SUCCESS) {
    return VK_NULL_HANDLE;
  }
  VkDescriptorBufferInfo bufferInfo{buffer, 0, range};
  VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
  write.dstSet = set;
  write.dstBinding = 0;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
  write.pBufferInfo = &bufferInfo;
  context.vk.vkUpdateDescriptorSets(context.device, 1, &write, 0, nullptr);
  countCalls(context.calls, 2);
  return set;
}

// The origin moves to the bottom edge and the height is negated. Example: (0, 0, 640, 480) gives y
// 480 and height -480, so clip-space y points up the screen.
VkViewport flippedViewport(float x, float y, float width, float height, float minZ, float maxZ) {
  return {x, y + height, width, -height, minZ, maxZ};
}

// Must be bound whenever the pipeline in use declares kDefaultInputBinding, that is, whenever its
// program reads an input its layout lacks.
void bindDefaultInput(Context& context, const Pipelines& pipelines, VkCommandBuffer commands) {
  const VkDeviceSize offset = 0;
  context.vk.vkCmdBindVertexBuffers(commands, kDefaultInputBinding, 1,
                                    &pipelines.defaultInput.buffer, &offset);
  countCalls(context.calls);
}

// The stage flags, offset and size match the single push range of the pipeline layout, as Vulkan
// requires.
void pushDeviceConstants(Context& context, const Pipelines& pipelines, VkCommandBuffer commands,
                         const DevicePush& push) {
  context.vk.vkCmdPushConstants(commands, pipelines.layout,
                                VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                sizeof push, &push);
  countCalls(context.calls);
}

}  // namespace tolvanne::d3d9::vk
