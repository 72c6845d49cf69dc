// What each pass of the scene effect computes for one vertex, on the CPU, from the
// formulas of the shading models: morph input, four-matrix skinning, light terms, the
// five colour models, the toon coordinate and the edge push.
#pragma once

#include <array>

#include "platform/d3dx9/d3dx9_math.h"
#include "scene/scene_format.h"

namespace tolvanne::test {

enum class Shading { kConstant, kLambert, kPhong, kBlinn, kToon, kRearStretchEdge };

struct ShadingConstants {
  D3DXMATRIX worldViewProjection = {};
  std::array<float, 4> diffuse = {};
  std::array<float, 4> surface = {};  // x diffuse term, y specular strength, z exponent, w push
  std::array<float, 3> camera = {};
  std::array<float, 4> ambient = {};
  std::array<float, 3> light1Direction = {};
  std::array<float, 4> light1Color = {};
  std::array<float, 3> light2Direction = {};
  std::array<float, 4> light2Color = {};
  std::array<float, 3> morphWeight = {};
  std::array<D3DXMATRIX, 75> palette = {};  // only the first three columns count
};

struct ShadedVertex {
  std::array<float, 4> position = {};  // D3D9 clip space
  std::array<float, 4> color = {};     // clamped to 0..1
  std::array<float, 2> texCoord0 = {};
  std::array<float, 2> texCoord1 = {};  // Toon only
};

// `target` is read only when `morph` is set (positions and normals, as stream 1 gives them).
ShadedVertex shadeVertex(Shading shading, bool morph, const ShadingConstants& constants,
                         const MeshVertex& base, const MeshVertex& target);

}  // namespace tolvanne::test
