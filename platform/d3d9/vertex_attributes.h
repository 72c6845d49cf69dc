// Fixed GL attribute locations of vertex declaration elements, by (usage, usage index).
// Vertex programs read their inputs at these locations, either with
// layout(location = N) or under the names below, which createVertexProgram binds to
// the same locations before it links:
//
//   location  usage          index  GLSL name          declaration type -> GLSL type
//   0         POSITION       0      tv_POSITION0       FLOATn -> float..vec4
//   1         NORMAL         0      tv_NORMAL0         D3DCOLOR -> vec4 (r, g, b, a in 0..1)
//   2         COLOR          0      tv_COLOR0
//   3         TEXCOORD       0      tv_TEXCOORD0
//   4         BLENDINDICES   0      tv_BLENDINDICES0
//   5         BLENDWEIGHT    0      tv_BLENDWEIGHT0
//   6         POSITION       1      tv_POSITION1
//   7         NORMAL         1      tv_NORMAL1
//   8         COLOR          1      tv_COLOR1
//   9         TEXCOORD       1      tv_TEXCOORD1
//
// An input that the bound declaration does not supply reads (0, 0, 0, 1). The built-in
// program of pre-transformed vertices (FVF 0x144) reads x, y, z, rhw at location 0,
// the diffuse colour at location 2 and the texture coordinate at location 3.
#pragma once

#include "platform/d3d9/d3d9.h"

namespace tolvanne::d3d9 {

constexpr int kAttributeCount = 10;

// The location of (usage, usage index), or -1 when the layer offers none for it.
int attributeLocation(BYTE usage, BYTE usageIndex);

// The GLSL name bound to a location (0 .. kAttributeCount - 1).
const char* attributeName(int location);

}  // namespace tolvanne::d3d9
