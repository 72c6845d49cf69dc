// The system's own device and effect binding, made as start-up makes them, and scenes
// built in memory with real vertex and index buffers.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <memory>
#include <vector>

#include "app/app_state.h"
#include "tests/support/pixel_probe.h"

namespace tolvanne::test {

// A scene whose records live in the builder; its buffers go with it.
class TestScene {
 public:
  explicit TestScene(IDirect3DDevice9* device) : device_(device) {}
  ~TestScene();
  TestScene(const TestScene&) = delete;
  TestScene& operator=(const TestScene&) = delete;

  // A white surface of the shading type, colour and blend mode, culled counter-clockwise.
  static Surface surface(std::uint32_t shadingType, std::array<float, 4> diffuse,
                         std::uint32_t blendMode = 0, std::uint32_t doubleSided = 0);
  std::uint16_t addSurface(const Surface& surface);
  std::uint16_t addMotion(const D3DXMATRIX& world);
  // A rectangle in clip space (WVP is the identity) at depth 0.5, skinned by palette
  // element `element`; its two triangles are clockwise on screen unless told otherwise.
  Mesh quad(float left, float top, float right, float bottom, std::uint16_t surface,
            float element = 0.0f, bool clockwise = true);
  // The mesh's buffers, bound to nothing, with `vertexCount` vertices of which 4 are used.
  Mesh quadWithVertices(float left, float top, float right, float bottom, std::uint16_t surface,
                        std::uint32_t vertexCount);
  Layer& addLayer(std::vector<Mesh> meshes, std::uint16_t motion = kNoIndex,
                  std::uint16_t paletteSlot = kNoIndex, std::vector<MotionLink> links = {});
  // Empty layers up to `count`.
  void padLayers(std::size_t count);
  SceneData* scene();

 private:
  IDirect3DDevice9* device_;
  std::deque<std::vector<Mesh>> meshes_;
  std::deque<std::vector<MotionLink>> links_;
  std::vector<Layer> layers_;
  std::vector<Surface> surfaces_;
  std::vector<Motion> motions_;
  std::vector<IUnknownLike*> owned_;
  SceneData scene_;
};

// One AppState for the suite: the device from createDevice (no anti-aliasing), the
// binding from createEffectBinding on the program's resources, and start-up's constants
// with view and projection the identity, so that positions are clip coordinates.
class RenderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  static AppState* app();
  static IDirect3DDevice9* device() { return app()->device; }
  static EffectBinding* effect() { return &app()->effect; }

  // Clears to the colour (and depth 1) and begins the scene.
  static void beginFrame(D3DCOLOR background);
  // Ends the scene and reads the back buffer back.
  static Image endFrame();
  // The screen pixel at the centre of a clip-space point.
  static int screenX(float clipX) { return static_cast<int>((clipX + 1.0f) * 400.0f); }
  static int screenY(float clipY) { return static_cast<int>((1.0f - clipY) * 300.0f); }

  // Sets a palette element directly.
  static void setElement(int element, const D3DXMATRIX& matrix);
};

D3DXMATRIX translation(float x, float y, float z = 0.0f);

}  // namespace tolvanne::test
