// The compiled effect: what tolvanne-effect-compiler writes and D3DXCreateEffect reads.
//
// Layout, little-endian, every count and index a u32:
//   header   "TVFX", version, payload size, FNV-1a 32 of the payload
//   payload  parameters: count, then name, type, element count (0: not an array),
//                        default count, defaults (f32 each)
//            samplers:   count, then name, texture parameter, state count,
//                        (D3DSAMP_* state, value) pairs
//            programs:   count, then name, GLSL 330 vertex source
//            techniques: count, then name, pass count, then per pass: name, program,
//                        binding count, (sampler stage, sampler) pairs
//            version 2 adds, last:
//            SPIR-V:     count (0, or one per program), then per program its word count
//                        and its words: the program for Vulkan
// A string is its byte count and its bytes (no terminator, no NUL inside). Version 1
// blobs (no SPIR-V) are still read; a blob without SPIR-V is written as version 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvanne::d3dx9 {

constexpr std::uint32_t kEffectBlobVersion = 2;  // the newest; 1 is read as well
constexpr std::uint32_t kSpirvMagic = 0x07230203;
constexpr std::size_t kEffectBlobHeaderSize = 16;
constexpr std::uint32_t kEffectStageCount = 16;  // sampler stages a pass may bind

enum class EffectParameterType : std::uint32_t {
  kFloat3 = 1,
  kFloat4 = 2,
  kFloat4x3 = 3,  // four rows of three; a GLSL mat3x4 (its columns are the rows' columns)
  kFloat4x4 = 4,  // a GLSL mat4 holding the D3DX rows as its columns
  kTexture = 5,
};

struct EffectParameterDesc {
  std::string name;
  EffectParameterType type = EffectParameterType::kFloat4;
  std::uint32_t elementCount = 0;  // 0: not an array
  std::vector<float> defaults;     // empty (all zero) or one value per float of the parameter
};

struct EffectSamplerState {
  std::uint32_t state = 0;  // D3DSAMP_*
  std::uint32_t value = 0;  // D3DTEXF_* or D3DTADDRESS_*
};

struct EffectSamplerDesc {
  std::string name;
  std::uint32_t textureParameter = 0;
  std::vector<EffectSamplerState> states;
};

struct EffectProgramDesc {
  std::string name;
  std::string source;                // GLSL 330 for OpenGL
  std::vector<std::uint32_t> spirv;  // the same program for Vulkan; empty when not compiled
};

struct EffectSamplerBinding {
  std::uint32_t stage = 0;
  std::uint32_t sampler = 0;
};

struct EffectPassDesc {
  std::string name;
  std::uint32_t program = 0;
  std::vector<EffectSamplerBinding> samplers;
};

struct EffectTechniqueDesc {
  std::string name;
  std::vector<EffectPassDesc> passes;
};

struct EffectDesc {
  std::vector<EffectParameterDesc> parameters;
  std::vector<EffectSamplerDesc> samplers;
  std::vector<EffectProgramDesc> programs;
  std::vector<EffectTechniqueDesc> techniques;
};

// Floats a parameter of the type holds per element (0 for textures).
std::uint32_t floatsPerElement(EffectParameterType type);

// The GLSL type of a numeric parameter's uniform: vec3, vec4, mat3x4 or mat4 ("" for a
// texture, which has no uniform).
const char* glslTypeOf(EffectParameterType type);

// Where the numeric parameters sit in the Vulkan programs' uniform block (std140, the
// parameters in their order): each element's floats at offset + element * stride.
struct UniformBlockMember {
  std::uint32_t offset = 0;  // bytes; 0 for a texture, which has no member
  std::uint32_t stride = 0;  // bytes from one element to the next
};
struct UniformBlockLayout {
  std::vector<UniformBlockMember> members;  // one per parameter
  std::uint32_t size = 0;                   // bytes, a multiple of 16
};
UniformBlockLayout uniformBlockLayout(const EffectDesc& effect);

// Why a parameter cannot be one (its name, type, element count, defaults), or empty.
std::string checkParameter(const EffectParameterDesc& parameter);

// Why a description cannot be an effect, or empty when it can: names, types, indices,
// sampler states and counts are checked.
std::string checkEffect(const EffectDesc& effect);

std::vector<std::uint8_t> writeEffectBlob(const EffectDesc& effect);

// Reads a blob; false, with the reason in *error, when it is not a well-formed effect. Never
// reads outside the `size` bytes.
bool readEffectBlob(const void* data, std::size_t size, EffectDesc* effect, std::string* error);

}  // namespace tolvanne::d3dx9
