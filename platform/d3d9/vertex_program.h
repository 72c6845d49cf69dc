// Vertex programs for the effect framework: GLSL 330 vertex shaders (OpenGL) or SPIR-V
// (Vulkan) run with the device's fixed-function pixel stage (texture stage 0 and the alpha
// test).
//
// What a program's GLSL must do:
//   - Begin with `#version 330 core`. Names beginning with tv_ belong to the device.
//   - Read its inputs at the locations of vertex_attributes.h (layout qualifiers, or the
//     tv_USAGEn names, which are bound before linking).
//   - Write `out vec4 tv_OutDiffuse;`, the diffuse colour that stage 0 combines with the
//     texture, clamped to 0..1 (D3D9 clamps vertex colour outputs before they are
//     interpolated; the pixel stage clamps again), and `out vec2 tv_OutTexCoord0;`, the
//     coordinate at which stage 0 samples its texture.
//   - Compute the position in D3D9 clip space (row vectors: p * WorldViewProjection, z in
//     0..w) and hand it to the device's helper, declared in the source:
//         vec4 tv_fromD3DClip(vec4 d3dClipPosition);
//         ...
//         gl_Position = tv_fromD3DClip(position);
//     The helper moves pixel centres to D3D9's integer coordinates,
//         x_clip += w / viewport width,  y_clip -= w / viewport height,
//     less a 1/64 pixel of the render target that settles centres lying on an edge as
//     D3D9's top-left rule does; where the GL driver lacks glClipControl it also flips y
//     and maps z to -w..w (elsewhere GL clips z to 0..w as D3D9 does). Write gl_Position
//     through it, not by hand. The helper takes one vec4 uniform of the device's. The
//     viewport is `uniform vec4 tv_Viewport;` (x, y, width, height in the device's
//     pixels), which the device sets on every program that declares it.
// The SPIR-V of a program is the same program compiled for Vulkan at build time (see
// tools/effect_compiler): its uniforms are the members of one std140 block at set 0,
// binding 0, which VertexProgramCode::block describes; it includes the device's helper
// from platform/d3d9/vk/shaders/device_vertex.glsl.
//
// Uniform values are given in D3DX memory order, an element after another. A matrix goes
// to GL untransposed: the rows of a D3DX matrix become the columns of a GLSL one, so the
// D3DX row-vector product p * M is `M * p` in GLSL. A float4x3 (four rows of three, as a
// palette matrix) is a GLSL mat4x3, used as `M * vec4(p, 1.0)`.
//
// Values are kept by the program and reach the API at its next draw: OpenGL gets those
// that changed since they were last sent; Vulkan gets the program's whole block when any
// value in it changed.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace tolvanne::d3d9 {

class VertexProgram;

struct UniformInfo {
  std::string name;          // without "[0]" for arrays
  std::string glslType;      // "float", "vec4", "mat4", "mat4x3", ...
  int floatsPerElement = 0;  // 16 for mat4, 12 for mat4x3, 4 for vec4, ...
  int elementCount = 0;      // 1 unless an array
};

// A member of a program's uniform block for Vulkan: element e of it at offset + e * stride
// bytes.
struct UniformBlockMember {
  UniformInfo info;
  std::uint32_t offset = 0;
  std::uint32_t stride = 0;
};

// A program for either API. OpenGL links `glsl` and finds its uniforms itself; Vulkan takes
// `spirv` and the block's members (set 0, binding 0) and size.
struct VertexProgramCode {
  std::string glsl;
  std::vector<std::uint32_t> spirv;
  std::vector<UniformBlockMember> block;
  std::uint32_t blockSize = 0;
};

// Makes the program on the device's API; null, with the compiler's or linker's words (or
// the reason the API cannot take it) in *log, when it fails.
VertexProgram* createVertexProgram(IDirect3DDevice9* device, const VertexProgramCode& code,
                                   std::string* log);

// Makes ahead what the device needs to draw with these programs (pipelines, on Vulkan),
// for the vertex declarations it holds and the states it holds now. The effect framework
// calls it when it validates a technique.
void prepareVertexPrograms(IDirect3DDevice9* device, VertexProgram* const* programs,
                           std::size_t count);

// Frees the program; a device that draws with it falls back to none. Null is allowed.
void releaseVertexProgram(VertexProgram* program);

// The program for draws with a vertex declaration, or null for none (such draws are then
// refused). Draws of FVF 0x144 vertices use the device's own program whatever is set.
HRESULT setVertexProgram(IDirect3DDevice9* device, VertexProgram* program);
VertexProgram* getVertexProgram(IDirect3DDevice9* device);

// The active uniforms of the program (those of the device excepted), by index.
int uniformCount(const VertexProgram* program);
const UniformInfo* uniformInfo(const VertexProgram* program, int uniform);
// The index of a uniform by name ("Palette" or "Palette[0]"), or -1.
int findUniform(const VertexProgram* program, const std::string& name);

// Sets elementCount elements from firstElement on, floatsPerElement floats each.
HRESULT setUniformFloats(VertexProgram* program, int uniform, int firstElement, const float* values,
                         int elementCount);
// Copies `count` floats over `held` when any differs in its bits; true when they did.
inline bool copyChangedFloats(float* held, const float* given, std::size_t count) {
#if defined(__SSE2__)
  if (count == 4) {  // a float4, as most values are: one compare
    const __m128i wanted = _mm_loadu_si128(reinterpret_cast<const __m128i*>(given));
    auto* stored = reinterpret_cast<__m128i*>(held);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(wanted, _mm_loadu_si128(stored))) == 0xFFFF) {
      return false;
    }
    _mm_storeu_si128(stored, wanted);
    return true;
  }
#endif
  if (count <= 4) {  // a vector: no library call, the floats that differ copied one by one
    bool changed = false;
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t a, b;
      std::memcpy(&a, held + i, sizeof a);
      std::memcpy(&b, given + i, sizeof b);
      if (a != b) {
        std::memcpy(held + i, &b, sizeof b);
        changed = true;
      }
    }
    return changed;
  }
  if (std::memcmp(held, given, count * sizeof(float)) == 0) return false;
  std::memcpy(held, given, count * sizeof(float));
  return true;
}

// setUniformFloats for a caller that has checked the uniform and the elements against
// uniformInfo: updateUniformFloats in vertex_program_internal.h, inline.

// Reads the values held (for saving and restoring around a pass).
HRESULT getUniformFloats(const VertexProgram* program, int uniform, int firstElement, float* values,
                         int elementCount);

}  // namespace tolvanne::d3d9
