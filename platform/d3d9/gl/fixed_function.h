// The fixed-function pixel stage as one fragment program (texture stage 0 and the alpha
// test), the vertex helper that applies the D3D9 clip-space conventions, and the
// built-in vertex program of pre-transformed vertices (FVF 0x144).
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <string>

#include "platform/d3d9/gl/gl_state_cache.h"

namespace tolvanne::d3d9 {

// A program linked with the fixed-function fragment program, with the locations of the
// device's own uniforms and the values GL holds for them.
struct LinkedProgram {
  static constexpr GLint kUnsent = INT_MIN;

  GLuint name = 0;
  GLint textureLocation = -1;
  GLint colorStageLocation = -1;
  GLint alphaStageLocation = -1;
  GLint alphaFuncLocation = -1;
  GLint alphaRefLocation = -1;
  GLint viewportLocation = -1;
  GLint pixelShiftLocation = -1;
  GLint textureHeld = kUnsent;
  std::array<GLint, 3> colorStageHeld = {kUnsent, kUnsent, kUnsent};
  std::array<GLint, 3> alphaStageHeld = {kUnsent, kUnsent, kUnsent};
  GLint alphaFuncHeld = kUnsent;
  GLint alphaRefHeld = kUnsent;
  std::array<float, 4> viewportHeld = {-1, -1, -1, -1};
  std::array<float, 4> pixelShiftHeld = {-1, -1, -1, -1};
  std::uint64_t fixedFunctionVersion = 0;  // the device's when the uniforms above were set
};

struct FixedFunction {
  bool noClipControl = false;  // the vertex helper flips y and maps z from 0..w to -w..w
  GLuint fragmentShader = 0;
  GLuint clipHelperShader = 0;
  LinkedProgram pretransformed;
  GLuint whiteTexture = 0;  // stands in for a missing texture: opaque white
  GLuint sampler = 0;       // sampler object of stage 0
  SamplerParameters samplerHeld;
};

// Builds the shaders, the built-in program, the white texture and the sampler object.
bool createFixedFunction(GlCache& cache, bool noClipControl, FixedFunction* fixed,
                         std::string* log);
void destroyFixedFunction(GlCache& cache, FixedFunction* fixed);

// Compiles a GLSL vertex shader and links it with the vertex helper and the fragment
// program. Attribute names of vertex_attributes.h are bound to their locations first.
bool linkVertexProgram(GlCache& cache, const FixedFunction& fixed, const std::string& source,
                       LinkedProgram* program, std::string* log);
void destroyLinkedProgram(GlCache& cache, LinkedProgram* program);

// The uniforms themselves, for applyFixedFunction once the states changed.
void sendFixedFunction(GlCache& cache, LinkedProgram& program, const DeviceState& state);

// Makes the program current and sends the fixed-function uniforms that the device's
// stage 0, alpha test and viewport states call for (only those that changed, and nothing
// when none of those states changed since the program's were last set): the viewport
// where the program declares tv_Viewport, and the helper's pixel-centre shift.
inline void applyFixedFunction(GlCache& cache, LinkedProgram& program, const DeviceState& state) {
  glcache::useProgram(cache, program.name);
  if (program.fixedFunctionVersion != state.fixedFunctionVersion) {
    sendFixedFunction(cache, program, state);
  }
}

}  // namespace tolvanne::d3d9
