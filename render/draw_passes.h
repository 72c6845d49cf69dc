// Drawing the scene's layers with the effect.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"
#include "render/effect_binding.h"
#include "scene/scene_data.h"

// Draws one layer with its meshes: 0, or -1 when the index is not below layerCount.
int drawLayer(std::uint16_t layerIndex, IDirect3DDevice9* device, SceneData* scene,
              EffectBinding* effect);

// Draws layer 30 morphed towards layer 31 by the weights: 0, or -1 when the scene has
// fewer than 32 layers or a mesh pair differs in vertex count.
int drawMorphLayer(IDirect3DDevice9* device, SceneData* scene, EffectBinding* effect,
                   float weightX, float weightY, float weightZ);
