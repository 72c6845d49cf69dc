// The layout of the default scene that several of its parts share: the island's shape,
// where things stand on it, the surfaces by name and the helpers that add motions.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/content/scene_model.h"

namespace content {

constexpr std::int32_t kTimeline = 33500;  // ms, one pass

// Surfaces, by index in the scene.
enum SurfaceId : std::uint16_t {
  kGrass,
  kCliff,
  kStageStone,
  kMarble,
  kFigureToon,
  kFigureTrim,
  kBark,
  kFoliage,
  kStone,
  kMetal,
  kCrystal,
  kLanternPaper,
  kBannerCloth,
  kWood,
  kPlants,
  kBirds,
  kMushroom,
  kComet,
  kAurora,
  kWisps,
  kPondWater,
  kWaterfall,
  kShadow,
  kRunes,
  kBeam,
  kOrb,
  kGlow,
  kHelper,
  kSurfaceCount
};

// The island: its outline, its ground and the places on it.
float islandRadius(float angle);
float groundHeight(float x, float z);
Vec3 groundNormal(float x, float z);
// Where the island's top meets its cliff at the given angle.
Vec3 rimPoint(float angle);

constexpr float kStageRadius = 0.80f;
constexpr float kStageTop = 0.12f;
constexpr float kPillarRing = 1.02f;
constexpr int kPillarCount = 8;
constexpr float kLintelBottom = 1.18f;
constexpr float kLintelTop = 1.27f;
constexpr float kPondX = 1.32f;
constexpr float kPondZ = 0.80f;
constexpr float kPondRadius = 0.42f;
constexpr float kPondLevel = -0.035f;
constexpr float kHoverHeight = 1.78f;    // the gyroscope and the orb
constexpr float kFrontAngle = -kPi / 2;  // towards the camera's start (-z)

Vec3 pillarPosition(int i);
// Trees, rocks and banner poles as (x, z) positions with a size.
struct Placement {
  float x, z, size, turn;
};
const std::vector<Placement>& treePlacements();
const std::vector<Placement>& rockPlacements();
const std::vector<Placement>& mushroomPlacements();
Vec3 bannerPole(int i);
Vec3 beaconPosition();

// How much the things standing on the ground shade it at a point (1 = open sky).
float groundOcclusion(float x, float z);

// Motions: add one and get its index.
std::uint16_t addMotion(SceneDef* scene, const MotionDef& motion);
// A motion that only places (no animation): a single key per channel that is not at rest.
MotionDef placed(Vec3 position, Vec3 rotation = {}, std::uint16_t parent = kNoIndex);
// Samples f(t) every `step` ms from 0 to the end of the timeline as TCB keys.
EnvelopeDef sampled(const std::function<float(float seconds)>& f, int step, float tension = 0.0f);

}  // namespace content
