// The view from the scene's first camera, and the projection of start-up.
#pragma once

#include "platform/d3dx9/d3dx9_math.h"
#include "render/effect_binding.h"
#include "scene/scene_data.h"

// The view of a scene without a camera: from one unit before the origin towards it, y up,
// through a 45-degree field of view (a field of view of 0 would project nothing).
constexpr D3DXVECTOR3 kFallbackEye = {0.0f, 0.0f, -1.0f};
constexpr D3DXVECTOR3 kFallbackTarget = {0.0f, 0.0f, 0.0f};
constexpr D3DXVECTOR3 kFallbackUp = {0.0f, 1.0f, 0.0f};
constexpr float kFallbackFieldOfView = 0.785398163f;

// Eye, up and target of camera 0 under its motion's world matrix: 0, or -1 without a
// camera (the outputs are then left as they are).
int readSceneCamera(const SceneData* scene, D3DXVECTOR3* eye, D3DXVECTOR3* up, D3DXVECTOR3* target);

// Rebuilds the view matrix and uploads the constants that depend on it.
void updateCamera(const D3DXVECTOR3* eye, EffectBinding* effect, const D3DXVECTOR3* target,
                  const D3DXVECTOR3* up);

// The projection of start-up: camera 0's vertical field of view (kFallbackFieldOfView
// without a camera), aspect 4/3, near plane 0.1, far plane 10; then uploads world x view x
// projection.
void setUpProjection(EffectBinding* effect, const SceneData* scene);
