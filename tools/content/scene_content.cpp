#include "tools/content/scene_content.h"

#include "tools/content/pictures.h"
#include "tools/content/scene_parts.h"

namespace content {

namespace {

SurfaceDef surface(const char* name, std::uint32_t shading, std::uint32_t blend,
                   bool doubleSided = false) {
  SurfaceDef s;
  s.name = name;
  s.shadingType = shading;
  s.blendMode = blend;
  s.doubleSided = doubleSided;
  return s;
}

// Shading types: 0 Constant, 1 Lambert, 2 Phong, 3 Blinn, 4 Toon. With the system's light
// colours at zero, the lit passes show vertex colour times diffuse times emissive, so
// emissive is 1; the toon pass samples its ramp at (emissive, emissive).
std::vector<SurfaceDef> surfaces() {
  std::vector<SurfaceDef> list(kSurfaceCount);
  list[kGrass] = surface("Grass", 1, 0);
  list[kGrass].texture = grassTexture();
  list[kCliff] = surface("Cliff", 1, 0);
  list[kCliff].texture = rockTexture();
  list[kStageStone] = surface("Stage stone", 2, 0);
  list[kStageStone].texture = tileTexture();
  list[kStageStone].specular = 0.5f;
  list[kStageStone].specularPower = 24.0f;
  list[kMarble] = surface("Marble", 3, 0);
  list[kMarble].texture = marbleTexture();
  list[kMarble].specular = 0.6f;
  list[kMarble].specularPower = 40.0f;
  list[kFigureToon] = surface("Dancer shell", 4, 0);
  list[kFigureToon].emissive = 0.7f;
  list[kFigureToon].toonRamp =
      toonRamp({0.70f, 0.72f, 0.86f}, {1.0f, 0.98f, 0.96f}, {1.0f, 1.0f, 1.0f});
  list[kFigureTrim] = surface("Dancer trim", 2, 0);
  list[kFigureTrim].specular = 0.8f;
  list[kFigureTrim].specularPower = 30.0f;
  list[kBark] = surface("Bark", 1, 0);
  list[kBark].texture = barkTexture();
  list[kFoliage] = surface("Leaves", 4, 0);
  list[kFoliage].emissive = 0.5f;
  list[kFoliage].toonRamp = toonRamp({0.8f, 0.9f, 0.8f}, {1.0f, 1.0f, 0.96f}, {1.0f, 1.0f, 0.9f});
  list[kStone] = surface("Stone", 0, 0);
  list[kMetal] = surface("Brass", 3, 0);
  list[kMetal].specular = 1.0f;
  list[kMetal].specularPower = 60.0f;
  list[kCrystal] = surface("Crystal", 0, 0, true);
  list[kLanternPaper] = surface("Lantern paper", 0, 0, true);
  list[kBannerCloth] = surface("Banner cloth", 1, 0, true);
  list[kBannerCloth].texture = bannerTexture();
  list[kWood] = surface("Wood", 1, 0);
  list[kWood].texture = woodTexture();
  list[kPlants] = surface("Plants", 0, 0, true);
  list[kBirds] = surface("Birds", 0, 0, true);
  list[kMushroom] = surface("Mushroom", 4, 0);
  list[kMushroom].emissive = 0.3f;
  list[kMushroom].toonRamp = toonRamp({0.9f, 0.9f, 1.0f}, {1.0f, 1.0f, 1.0f}, {1.0f, 0.95f, 0.9f});
  list[kComet] = surface("Comet", 0, 1, true);
  list[kAurora] = surface("Aurora", 0, 6, true);
  list[kWisps] = surface("Cloud wisps", 0, 5, true);
  list[kPondWater] = surface("Pond", 2, 0);
  list[kPondWater].texture = waterTexture();
  list[kPondWater].diffuse = {1.0f, 1.0f, 1.0f, 0.9f};
  list[kPondWater].specular = 1.0f;
  list[kPondWater].specularPower = 50.0f;
  list[kWaterfall] = surface("Waterfall", 1, 0, true);
  list[kWaterfall].texture = waterTexture();
  list[kShadow] = surface("Shadows", 0, 2);
  list[kShadow].texture = shadowTexture();
  list[kRunes] = surface("Runes", 0, 3, true);
  list[kRunes].texture = runeTexture();
  list[kBeam] = surface("Light beam", 0, 4, true);
  list[kOrb] = surface("Orb", 2, 0);
  list[kOrb].specular = 0.9f;
  list[kOrb].specularPower = 20.0f;
  list[kGlow] = surface("Glow", 0, 1, true);
  list[kGlow].texture = glowTexture();
  list[kHelper] = surface("Helper", 0, 0);
  return list;
}

// The camera circles the island once a pass: a rig at the point it looks at turns (yaw,
// Bezier with eased ends) and tilts (pitch), and the camera sits on the rig's -z axis at
// a distance that closes in and draws back.
std::uint16_t buildCamera(SceneDef* scene, std::uint16_t* skyRig) {
  const float yawEnd = -4.3f;
  EnvelopeDef yaw;
  yaw.keys = {bezierKey(0.0f, 0, kTimeline / 3.0f, 0.0f, 0.0f),
              bezierKey(yawEnd, kTimeline, -kTimeline / 3.0f, 0.0f, 0.0f)};
  MotionDef rig;
  rig.channels[kPosY] = constant(0.78f);
  rig.channels[kRotY] = yaw;
  rig.channels[kRotX].keys = {hermiteKey(0.27f, 0, 0, 0, 2), hermiteKey(0.13f, 9000, 0, 0, 2),
                              hermiteKey(0.31f, 19000, 0, 0, 2), hermiteKey(0.10f, 27000, 0, 0, 2),
                              hermiteKey(0.25f, kTimeline, 0, 0, 2)};
  rig.channels[kRotZ].keys = {tcbKey(0.0f, 0, 0, 0, 0), tcbKey(0.025f, 8000, 0, 0, 0),
                              tcbKey(-0.02f, 17000, 0, 0, 0), tcbKey(0.015f, 26000, 0, 0, 0),
                              tcbKey(0.0f, kTimeline, 0, 0, 0)};
  const std::uint16_t rigMotion = addMotion(scene, rig);

  MotionDef camera;
  camera.parent = rigMotion;
  camera.channels[kPosZ].keys = {bezierKey(-4.9f, 0, 5000.0f, 0.0f, 0.0f),
                                 bezierKey(-4.15f, 16000, -4000.0f, 0.0f, 0.0f),
                                 bezierKey(-4.8f, kTimeline, -5000.0f, 0.0f, 0.0f)};
  const std::uint16_t cameraMotion = addMotion(scene, camera);

  // The sky's own rig turns with the camera but does not tilt.
  MotionDef sky;
  sky.channels[kRotY] = yaw;
  *skyRig = addMotion(scene, sky);

  scene->cameras.push_back({"Orbit", 0.8f, cameraMotion});
  // A second camera, kept in the file: the system looks through the first only.
  MotionDef overview = placed({0, 3.2f, -5.0f}, {0.55f, 0, 0});
  scene->cameras.push_back({"Overview", 0.9f, addMotion(scene, overview)});
  return cameraMotion;
}

}  // namespace

SceneDef buildDefaultScene() {
  SceneDef scene;
  scene.layers.resize(34);
  scene.surfaces = surfaces();
  std::uint16_t skyRig = kNoIndex;
  buildCamera(&scene, &skyRig);
  buildIsland(&scene);
  buildFigure(&scene);
  buildBanners(&scene);
  buildNature(&scene, skyRig);
  buildMagic(&scene, skyRig);
  buildHelpers(&scene);
  return scene;
}

}  // namespace content
