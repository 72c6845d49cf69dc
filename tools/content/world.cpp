/*
 * Builds the default scene's island procedurally: an outline that wobbles with angle, a ground
 * height made of noise hills, a pond basin and a falling rim, and fixed spots for pillars, trees,
 * rocks, mushrooms, banner poles and the beacon, each set on that ground. groundOcclusion reuses
 * those same spots, so moving one moves its shade too. The last three functions build motions and
 * envelopes on the shared timeline.
 */
#include "tools/content/world.h"

#include <cmath>

namespace content {

// The noise is read around a circle of radius 1.7, so angle and angle + 2π give the same radius
// and the outline closes without a seam.
float islandRadius(float angle) {
  Vec3 around = {std::cos(angle) * 1.7f, 0.3f, std::sin(angle) * 1.7f};
  return 2.28f + 0.09f * std::sin(3.0f * angle + 0.4f) + 0.05f * std::sin(7.0f * angle + 1.1f) +
         0.16f * (valueNoise3(around) - 0.5f);
}

float groundHeight(float x, float z) {
  float r = std::sqrt(x * x + z * z);
  float angle = std::atan2(z, x);
  float t = r / islandRadius(angle);
  float hills = (fbm3({x * 0.8f, 3.1f, z * 0.8f}, 4) - 0.42f) * 0.5f;
  // Dips stop at -0.03, and the hills fade in from r = 0.85 to 1.35, which leaves the centre flat.
  hills = std::max(hills, -0.03f) * smoothstep(0.85f, 1.35f, r);
  float pond = std::sqrt((x - kPondX) * (x - kPondX) + (z - kPondZ) * (z - kPondZ));
  hills *= smoothstep(0.38f, 0.8f, pond);
  // The edges run from high to low, so the basin is at its full depth of 0.14 within 0.12 of the
  // pond's centre and is gone from kPondRadius + 0.06 = 0.48 outward.
  float basin = 0.14f * smoothstep(kPondRadius + 0.06f, 0.12f, pond);
  float rim = -0.14f * smoothstep(0.86f, 1.0f, t);
  return hills - basin + rim;
}

Vec3 groundNormal(float x, float z) {
  const float e = 0.01f;
  // These are central differences over 2e. (-dx, 2e, -dz) is the normal (-dh/dx, 1, -dh/dz) scaled
  // by 2e, so no division is needed before normalizing.
  float dx = groundHeight(x + e, z) - groundHeight(x - e, z);
  float dz = groundHeight(x, z + e) - groundHeight(x, z - e);
  return normalize({-dx, 2.0f * e, -dz});
}

Vec3 rimPoint(float angle) {
  float r = islandRadius(angle);
  float x = r * std::cos(angle), z = r * std::sin(angle);
  return {x, groundHeight(x, z), z};
}

Vec3 pillarPosition(int i) {
  // The half step keeps the front between two pillars: with 8 pillars the first stands at
  // kFrontAngle + π/8.
  float a = (i + 0.5f) * 2.0f * kPi / kPillarCount + kFrontAngle;
  float x = kPillarRing * std::cos(a), z = kPillarRing * std::sin(a);
  return {x, groundHeight(x, z), z};
}

namespace {

Placement polar(float angle, float radius, float size, float turn) {
  return {radius * std::cos(angle), radius * std::sin(angle), size, turn};
}

}  // namespace

const std::vector<Placement>& treePlacements() {
  static const std::vector<Placement> trees = {
      polar(1.45f, 1.72f, 1.05f, 0.3f), polar(2.15f, 1.95f, 0.85f, 1.9f),
      polar(2.75f, 1.62f, 1.15f, 4.1f), polar(3.45f, 1.98f, 0.9f, 2.2f),
      polar(4.05f, 1.55f, 1.0f, 5.3f),  polar(5.55f, 1.85f, 0.95f, 0.9f),
      polar(6.05f, 1.5f, 0.8f, 3.3f),
  };
  return trees;
}

const std::vector<Placement>& rockPlacements() {
  static const std::vector<Placement> rocks = {
      polar(0.15f, 1.45f, 0.13f, 0.1f),        polar(0.95f, 2.05f, 0.17f, 1.0f),
      polar(1.15f, 1.28f, 0.08f, 2.0f),        polar(1.8f, 1.35f, 0.11f, 2.6f),
      polar(2.45f, 2.1f, 0.14f, 3.1f),         polar(3.1f, 1.3f, 0.09f, 0.7f),
      polar(3.75f, 2.0f, 0.18f, 1.7f),         polar(4.35f, 1.95f, 0.1f, 5.2f),
      polar(5.05f, 1.35f, 0.07f, 4.4f),        polar(5.3f, 2.0f, 0.15f, 0.3f),
      polar(5.85f, 1.3f, 0.1f, 2.9f),          polar(0.55f, 1.95f, 0.09f, 4.0f),
      polar(0.75f, 1.02f + 0.9f, 0.07f, 1.3f), polar(2.95f, 2.2f, 0.12f, 3.8f),
  };
  return rocks;
}

const std::vector<Placement>& mushroomPlacements() {
  static const std::vector<Placement> mushrooms = {
      polar(1.6f, 1.5f, 1.0f, 0.0f),  polar(2.55f, 1.85f, 0.8f, 1.0f),
      polar(3.3f, 1.62f, 1.2f, 2.0f), polar(3.95f, 1.85f, 0.9f, 3.0f),
      polar(5.7f, 1.6f, 1.1f, 4.0f),  polar(6.2f, 1.72f, 0.85f, 5.0f),
  };
  return mushrooms;
}

Vec3 bannerPole(int i) {
  float a = kFrontAngle + (i == 0 ? -0.42f : 0.42f);
  float x = 1.42f * std::cos(a), z = 1.42f * std::sin(a);
  return {x, groundHeight(x, z), z};
}

Vec3 beaconPosition() {
  float a = kFrontAngle + 2.35f, r = 1.45f;
  float x = r * std::cos(a), z = r * std::sin(a);
  return {x, groundHeight(x, z), z};
}

float groundOcclusion(float x, float z) {
  float open = 1.0f;
  // Each object scales open by 1 - strength·exp(-d²/radius²). At a tree's centre, with strength
  // 0.45, the factor is 0.55; one radius away it is about 0.83.
  auto darken = [&](float px, float pz, float radius, float strength) {
    float d2 = ((x - px) * (x - px) + (z - pz) * (z - pz)) / (radius * radius);
    open *= 1.0f - strength * std::exp(-d2);
  };
  for (const Placement& t : treePlacements()) darken(t.x, t.z, 0.28f * t.size, 0.45f);
  for (const Placement& r : rockPlacements()) darken(r.x, r.z, r.size * 1.6f, 0.5f);
  for (int i = 0; i < kPillarCount; ++i) {
    Vec3 p = pillarPosition(i);
    darken(p.x, p.z, 0.13f, 0.45f);
  }
  for (int i = 0; i < 2; ++i) {
    Vec3 p = bannerPole(i);
    darken(p.x, p.z, 0.06f, 0.4f);
  }
  Vec3 b = beaconPosition();
  darken(b.x, b.z, 0.16f, 0.45f);
  // The stage's foot.
  float r = std::sqrt(x * x + z * z);
  open *= 1.0f - 0.45f * smoothstep(kStageRadius + 0.14f, kStageRadius, r);
  // Overlapping shades multiply, so the result is floored at 0.3.
  return clampf(open, 0.3f, 1.0f);
}

std::uint16_t addMotion(SceneDef* scene, const MotionDef& motion) {
  scene->motions.push_back(motion);
  return static_cast<std::uint16_t>(scene->motions.size() - 1);
}

MotionDef placed(Vec3 position, Vec3 rotation, std::uint16_t parent) {
  MotionDef m;
  m.parent = parent;
  const float values[6] = {position.x, position.y, position.z, rotation.x, rotation.y, rotation.z};
  for (int c = 0; c < 6; ++c) {
    // A zero channel gets only a rest value and no key.
    if (values[c] != 0.0f) m.channels[c] = constant(values[c]);
    m.rest[c] = values[c];
  }
  return m;
}

EnvelopeDef sampled(const std::function<float(float seconds)>& f, int step, float tension) {
  EnvelopeDef e;
  // step must be positive. The clamp lands the last key exactly on kTimeline: a step of 1000 gives
  // keys at 0, 1000, …, 33000 and 33500. f takes seconds, while the keys are in milliseconds.
  for (int t = 0;; t += step) {
    int time = std::min(t, kTimeline);
    e.keys.push_back(tcbKey(f(time / 1000.0f), time, tension, 0.0f, 0.0f));
    if (time == kTimeline) break;
  }
  return e;
}

}  // namespace content
