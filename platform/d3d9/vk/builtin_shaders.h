// The device's own programs as SPIR-V, compiled from shaders/ at build time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvanne::d3d9::vk {

struct SpirvCode {
  const std::uint32_t* words = nullptr;
  std::size_t count = 0;
};

// The vertex program of pre-transformed vertices (FVF 0x144).
SpirvCode pretransformedVertexProgram();
// The fixed-function pixel stage: texture stage 0 and the alpha test.
SpirvCode fixedFunctionPixelStage();
// The copy of the single-sample picture into every sample of the multisampled image: a
// triangle over the target, and the pixel stage that fetches the picture's pixel.
SpirvCode pictureCopyVertexProgram();
SpirvCode pictureCopyPixelStage();
// The same for the single-sample depth image into every sample of the multisampled one.
SpirvCode depthCopyPixelStage();
// The multisampled depth image's first sample into the single-sample one.
SpirvCode depthResolvePixelStage();

}  // namespace tolvanne::d3d9::vk
