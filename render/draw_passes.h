// Drawing the scene's layers with the effect.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/d3d9/d3d9.h"
#include "render/effect_binding.h"
#include "scene/scene_data.h"

// Draws one layer with its meshes: 0, or -1 when the index is not below layerCount or the
// binding has no effect object (nothing is changed then). D3DRS_CULLMODE, D3DRS_SRCBLEND
// and D3DRS_DESTBLEND are put back as found. A mesh whose surface names no pass of the
// technique (shading type above 4) is not drawn.
int drawLayer(std::uint16_t layerIndex, IDirect3DDevice9* device, SceneData* scene,
              EffectBinding* effect);

// Draws the layers that `order` names, one after the other, as drawLayer draws each (indices
// not below layerCount are passed over; nothing is drawn without an effect object), with the
// render states kept once: every mesh is drawn with the states that drawLayer would give it,
// and D3DRS_CULLMODE, D3DRS_SRCBLEND and D3DRS_DESTBLEND are put back as found at the end.
void drawLayers(const std::int16_t* order, std::size_t count, IDirect3DDevice9* device,
                SceneData* scene, EffectBinding* effect);

// Draws layer 30 morphed towards layer 31 by the weights, skinned with layer 30's palette:
// 0, or -1 when the scene has fewer than 32 layers (nothing drawn) or at the first mesh
// pair that differs in vertex count (or whose target mesh is missing; the meshes before it
// are drawn). The three render states are put back on every path.
int drawMorphLayer(IDirect3DDevice9* device, SceneData* scene, EffectBinding* effect, float weightX,
                   float weightY, float weightZ);

// Sets the BlendMatrix elements that the layer names: its own slot from its motion (the
// identity without one), and each link's slot from the link's motion (the layer's matrix
// without one). Slots of 80 or more and links with slot 0xFFFF set nothing.
void loadLayerMatrices(const Layer* layer, const SceneData* scene, EffectBinding* effect);
