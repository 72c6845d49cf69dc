/*
 * Hands out the device's built-in SPIR-V programs as pairs of a pointer and a word count, over
 * arrays compiled into this file.
 */
#include "platform/d3d9/vk/builtin_shaders.h"

#include <iterator>

namespace tolvanne::d3d9::vk {
namespace {
using std::uint32_t;
#include "platform/d3d9/vk/spirv_depth_copy_frag.h"
#include "platform/d3d9/vk/spirv_depth_resolve_frag.h"
#include "platform/d3d9/vk/spirv_fixed_function_frag.h"
#include "platform/d3d9/vk/spirv_picture_copy_frag.h"
#include "platform/d3d9/vk/spirv_picture_copy_vert.h"
#include "platform/d3d9/vk/spirv_pretransformed_vert.h"
}  // namespace

SpirvCode pretransformedVertexProgram() {
  // std::size gives the array's length in elements, that is in 32-bit words, not bytes.
  return {kSpirv_pretransformed_vert, std::size(kSpirv_pretransformed_vert)};
}

SpirvCode fixedFunctionPixelStage() {
  return {kSpirv_fixed_function_frag, std::size(kSpirv_fixed_function_frag)};
}

SpirvCode pictureCopyVertexProgram() {
  return {kSpirv_picture_copy_vert, std::size(kSpirv_picture_copy_vert)};
}

SpirvCode pictureCopyPixelStage() {
  return {kSpirv_picture_copy_frag, std::size(kSpirv_picture_copy_frag)};
}

SpirvCode depthCopyPixelStage() {
  return {kSpirv_depth_copy_frag, std::size(kSpirv_depth_copy_frag)};
}

SpirvCode depthResolvePixelStage() {
  return {kSpirv_depth_resolve_frag, std::size(kSpirv_depth_resolve_frag)};
}

}  // namespace tolvanne::d3d9::vk
