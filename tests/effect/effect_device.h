// The embedded effect on the suite's device, with the two vertex declarations of the
// scene's meshes and helpers to draw a few vertices through a pass.
#pragma once

#include <epoxy/gl.h>

#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9_effect.h"
#include "scene/scene_format.h"
#include "tests/support/headless_device.h"

namespace tolvanne::test {

class EffectDeviceTest : public HeadlessDeviceTest {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  static ID3DXEffect* effect();
  static IDirect3DVertexDeclaration9* basicDeclaration();
  static IDirect3DVertexDeclaration9* morphDeclaration();
  D3DXHANDLE parameter(const char* name) const {
    return effect()->GetParameterByName(nullptr, name);
  }
  D3DXHANDLE technique(const char* name) const { return effect()->GetTechniqueByName(name); }

  // A managed vertex buffer holding the vertices (released by the caller).
  static IDirect3DVertexBuffer9* vertexBuffer(const std::vector<MeshVertex>& vertices);
  // A 16-bit index buffer 0, 1, ..., count - 1.
  static IDirect3DIndexBuffer9* indexBuffer(std::size_t count);

  // Draws the vertices as a triangle list through the pass, inside a scene of its own, and
  // returns the GL program that the draw used (0 when it did not draw).
  static GLuint drawThroughPass(const char* techniqueName, UINT pass,
                                const std::vector<MeshVertex>& base,
                                const std::vector<MeshVertex>& target);
};

}  // namespace tolvanne::test
