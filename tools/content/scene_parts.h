// The parts of the default scene. Each fills the layers it owns (the scene already has
// all 34) and adds the motions those layers follow.
#pragma once

#include "tools/content/scene_model.h"
#include "tools/content/world.h"

namespace content {

// 0 ground, 1 underside, 2 stage, 3 pillars, 19 path stones, 22 water, 24 shadows,
// 25 rune circle.
void buildIsland(SceneDef* scene);
// 4: the dancer, skinned to a hierarchy of twelve bones.
void buildFigure(SceneDef* scene);
// 10: two banners whose cloth bends over four bones each.
void buildBanners(SceneDef* scene);
// 5 trees, 6 boulders, 11 grass and flowers, 12 satellite islands, 13 birds,
// 16 drifting rocks, 17 mushrooms. The satellite islands keep to the far side of
// `skyRig`, out of the camera's way.
void buildNature(SceneDef* scene, std::uint16_t skyRig);
// 7 gyroscope, 8 crystals, 9 lanterns, 14 beacon, 15 dock, 18 comet, 20 aurora, 21 cloud
// wisps, 29 light beam, 30 and 31 the morphing orb, 33 fireflies and glows. The sky
// layers follow `cameraRig`, so they stay behind the island as the camera circles.
void buildMagic(SceneDef* scene, std::uint16_t cameraRig);
// 23, 26, 27, 28 and 32: present in the file, not drawn by the frame loop.
void buildHelpers(SceneDef* scene);

// A mesh drawn with `surface`, added to a layer; the builder to fill.
MeshBuilder& addMesh(LayerDef* layer, std::uint16_t surface);
// Colours every vertex from `first` on with baked light over `albedo`.
void bake(MeshBuilder* mesh, std::uint32_t first, Vec3 albedo, float alpha = 1.0f);

}  // namespace content
