// The effect source format read by tolvanne-effect-compiler.
//
//   // a comment runs to the end of the line
//   parameter float4x3 BlendMatrix[75];          float3 float4 float4x3 float4x4 texture
//   parameter float4 Tint = 1, 1, 1, 1;          optional defaults, otherwise zero
//   sampler WrapSampler { Texture = Texture; MinFilter = LINEAR; AddressU = WRAP; }
//   glsl Chunk """ ...GLSL text... """
//   program Name = Chunk + OtherChunk;           the chunks' text in that order
//   technique Name {
//     pass Name { VertexProgram = Name; Sampler[0] = WrapSampler; }
//   }
//
// Sampler states: MinFilter, MagFilter (POINT, LINEAR), MipFilter (NONE, POINT, LINEAR),
// AddressU, AddressV, AddressW (WRAP, MIRROR, CLAMP, BORDER). A program's source is
// `#version 330 core`, a uniform for every numeric parameter, then its chunks, each
// after a #line directive that points at the effect source.
#pragma once

#include <string>

#include "platform/d3dx9/effect_blob.h"

namespace tolvanne::effect {

// Parses `text`; false with "NAME:LINE: message" in *error on the first fault. `name` is
// the source's name in messages.
bool parseEffectSource(const std::string& text, const std::string& name, d3dx9::EffectDesc* effect,
                       std::string* error);

// The program's GLSL for Vulkan: `#version 450`, the numeric parameters as members of one
// std140 uniform block at set 0, binding 0, at the offsets of d3dx9::uniformBlockLayout,
// then the program's chunks with each `out TYPE tv_Out...;` declaration given the location
// at which the device's pixel stage reads it (a plain variable when that stage reads none
// of it), then the device's vertex helper from
// "device_vertex.glsl" (on the include path). Inputs must carry their locations in the
// source. False, with the reason, when an output is not one that the pixel stage reads.
bool vulkanProgramSource(const d3dx9::EffectDesc& effect, const d3dx9::EffectProgramDesc& program,
                         std::string* source, std::string* error);

// Uniform components that the parameters need in the worst packing (vectors rounded up to
// four); OpenGL 3.3 offers a vertex program at least 1024.
int uniformComponents(const d3dx9::EffectDesc& effect);

}  // namespace tolvanne::effect
