// The view from the scene's first camera.
#pragma once

#include "platform/d3dx9/d3dx9_math.h"
#include "render/effect_binding.h"
#include "scene/scene_data.h"

// Eye, up and target of camera 0 under its motion's world matrix: 0, or -1 without a
// camera (the outputs are then left as they are).
int readSceneCamera(const SceneData* scene, D3DXVECTOR3* eye, D3DXVECTOR3* up,
                    D3DXVECTOR3* target);

// Rebuilds the view matrix and uploads the constants that depend on it.
void updateCamera(const D3DXVECTOR3* eye, EffectBinding* effect, const D3DXVECTOR3* target,
                  const D3DXVECTOR3* up);
