/*
 * Tests pin down how the scene camera is read and how the projection is set. readSceneCamera
 * returns -1 and leaves its three outputs alone when the scene has no camera; otherwise it returns
 * 0 and takes eye, target and up from the first camera's motion matrix. setUpProjection uses the
 * first camera's field of view. A scene without a camera, drawn from the fallback eye, up and
 * target, shows the origin at the centre pixel (400, 300).
 */
#include "render/camera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/draw_passes.h"
#include "tests/render/render_fixture.h"

namespace {

using tolvanne::test::TestScene;

// Compares each component within 1e-5 and labels any failure with `what`.
void expectVector(const D3DXVECTOR3& got, float x, float y, float z, const char* what) {
  EXPECT_NEAR(got.x, x, 1e-5f) << what;
  EXPECT_NEAR(got.y, y, 1e-5f) << what;
  EXPECT_NEAR(got.z, z, 1e-5f) << what;
}

TEST(SceneCamera, WithoutACameraNothingIsRead) {
  SceneData scene;
  // All three outputs start at (7, 8, 9), so any write by the reader would show in the checks
  // below.
  D3DXVECTOR3 eye = {7, 8, 9};
  D3DXVECTOR3 up = eye;
  D3DXVECTOR3 target = eye;
  EXPECT_EQ(readSceneCamera(&scene, &eye, &up, &target), -1);
  expectVector(eye, 7, 8, 9, "eye");
  expectVector(up, 7, 8, 9, "up");
  expectVector(target, 7, 8, 9, "target");
}

// Eye is the matrix's translation (1, 2, 3). Target is eye plus the turned, scaled local +z, (2,
// 0, 0), giving (3, 2, 3). Up is the scaled y axis (0, 2, 0), left unnormalised. Camera 1 points
// at the default motion 0, so these values can only come from camera 0.
TEST(SceneCamera, TheFirstCamerasMotionGivesEyeTargetAndAnUnnormalisedUp) {
  // Scaled by 2, turned a quarter about y (local +z becomes +x), moved to (1, 2, 3).
  D3DXMATRIX scaling;
  D3DXMATRIX rotation;
  D3DXMATRIX move;
  D3DXMATRIX partial;
  D3DXMatrixScaling(&scaling, 2, 2, 2);
  D3DXMatrixRotationYawPitchRoll(&rotation, 1.57079633f, 0, 0);
  D3DXMatrixTranslation(&move, 1, 2, 3);
  D3DXMatrixMultiply(&partial, &scaling, &rotation);
  Motion motions[2];
  D3DXMatrixMultiply(&motions[1].worldMatrix, &partial, &move);
  SceneCamera cameras[2];
  // Camera 0 names motion 1, the one that holds the test matrix.
  cameras[0].motionIndex = 1;
  cameras[1].motionIndex = 0;
  SceneData scene;
  scene.motionCount = 2;
  scene.motions = motions;
  scene.cameraCount = 2;
  scene.cameras = cameras;
  D3DXVECTOR3 eye = {};
  D3DXVECTOR3 up = {};
  D3DXVECTOR3 target = {};
  EXPECT_EQ(readSceneCamera(&scene, &eye, &up, &target), 0);
  expectVector(eye, 1, 2, 3, "eye");
  expectVector(target, 3, 2, 3, "target");
  expectVector(up, 0, 2, 0, "up");
}

class Projection : public tolvanne::test::RenderTest {};

TEST_F(Projection, TheFirstCamerasFieldOfViewSetsTheProjection) {
  SceneCamera cameras[2];
  // The second camera's 1.2 would give a different matrix, so a match proves the first camera is
  // used.
  cameras[0].fieldOfView = 0.6f;
  cameras[1].fieldOfView = 1.2f;
  Motion motion;
  SceneData scene;
  scene.cameraCount = 2;
  scene.cameras = cameras;
  scene.motionCount = 1;
  scene.motions = &motion;
  setUpProjection(effect(), &scene);
  D3DXMATRIX expected;
  // Expected: aspect 4/3, near plane 0.1 and far plane 10.
  D3DXMatrixPerspectiveFovLH(&expected, 0.6f, 1.3333334f, 0.1f, 10.0f);
  for (int i = 0; i < 16; ++i) {
    EXPECT_FLOAT_EQ((&effect()->projection._11)[i], (&expected._11)[i]) << i;
  }
}

TEST_F(Projection, ASceneWithoutACameraIsSeenFromAFixedViewOfTheOrigin) {
  TestScene builder(device());
  std::uint16_t surface = builder.addSurface(TestScene::surface(0, {1, 1, 1, 1}));
  // A small square around the origin in the plane z = 0.5 of the world.
  builder.addLayer({builder.quad(-0.1f, 0.1f, 0.1f, -0.1f, surface)}, kNoIndex, 0);
  SceneData* scene = builder.scene();
  setUpProjection(effect(), scene);
  // readSceneCamera returns -1 without writing, so these fallback values reach updateCamera
  // unchanged.
  D3DXVECTOR3 eye = kFallbackEye;
  D3DXVECTOR3 up = kFallbackUp;
  D3DXVECTOR3 target = kFallbackTarget;
  EXPECT_EQ(readSceneCamera(scene, &eye, &up, &target), -1);
  updateCamera(&eye, effect(), &target, &up);
  beginFrame(0xFF000000);
  drawLayer(0, device(), scene, effect());
  tolvanne::test::Image image = endFrame();
  // The white square covers the centre. Pixel (300, 300), 100 pixels to its left, still shows the
  // black clear colour.
  tolvanne::test::expectPixel(image, 400, 300, {255, 255, 255, 255}, 1);
  tolvanne::test::expectPixel(image, 300, 300, {0, 0, 0, 255}, 1);
}

}  // namespace
