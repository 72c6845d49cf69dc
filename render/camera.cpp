/*
 * Sets the view and projection from the scene's first camera, or from the fallbacks without one.
 * The view and projection are kept in the EffectBinding, and each change re-uploads world x view x
 * projection.
 */
#include "render/camera.h"

int readSceneCamera(const SceneData* scene, D3DXVECTOR3* eye, D3DXVECTOR3* up,
                    D3DXVECTOR3* target) {
  // Without a camera the caller keeps its own eye, up and target, such as the kFallback values.
  if (scene->cameraCount == 0) return -1;
  std::uint16_t motion = scene->cameras[0].motionIndex;
  // The loader refuses a camera motion outside the scene; the identity stands in for one.
  const D3DXMATRIX* matrix =
      motion < scene->motionCount ? &scene->motions[motion].worldMatrix : &kIdentityMatrix;
  const D3DXVECTOR3 origin = {0.0f, 0.0f, 0.0f};
  const D3DXVECTOR3 forward = {0.0f, 0.0f, 1.0f};
  const D3DXVECTOR3 upward = {0.0f, 1.0f, 0.0f};
  // Coord transforms apply the translation and Normal ignores it. For a motion that only moves by
  // (0, 2, -5), the eye is (0, 2, -5), the target is one unit ahead at (0, 2, -4) and up stays (0,
  // 1, 0).
  D3DXVec3TransformCoord(eye, &origin, matrix);
  D3DXVec3TransformCoord(target, &forward, matrix);
  D3DXVec3TransformNormal(up, &upward, matrix);
  return 0;
}

void updateCamera(const D3DXVECTOR3* eye, EffectBinding* effect, const D3DXVECTOR3* target,
                  const D3DXVECTOR3* up) {
  effect->eyePosition = *eye;
  // The view must be rebuilt before the product below reads it.
  D3DXMatrixLookAtLH(&effect->view, eye, target, up);
  updateWorldViewProjection(effect);
  uploadCameraPosition(effect);
}

void setUpProjection(EffectBinding* effect, const SceneData* scene) {
  float fieldOfView = scene->cameraCount > 0 ? scene->cameras[0].fieldOfView : kFallbackFieldOfView;
  D3DXMatrixPerspectiveFovLH(&effect->projection, fieldOfView, 4.0f / 3.0f, 0.1f, 10.0f);
  updateWorldViewProjection(effect);
}
