/*
 * Builds the island's static scenery into fixed layers: the grassy top, the rock underside, the
 * stage, the pillars and lintel, the path stones, the pond with its stream and waterfall, the
 * shadow decals and the turning rune circle. Each builder adds meshes through addMesh, shapes
 * vertices with grid, cylinder, box or rock helpers, then bakes vertex colours with shade and its
 * own occlusion. The ground's outer ring and the underside's top ring both come from rimPoint at
 * the same segment count, so the two meshes meet edge to edge. Only the water and the runes add
 * motions.
 */
#include <cmath>

#include "tools/content/scene_parts.h"

namespace content {

// Appends a mesh tagged with the surface and returns that new entry's builder for the caller to
// fill.
MeshBuilder& addMesh(LayerDef* layer, std::uint16_t surface) {
  layer->meshes.emplace_back();
  layer->meshes.back().surface = surface;
  return layer->meshes.back().mesh;
}

// Shades with full occlusion and the given alpha, starting from vertex first.
void bake(MeshBuilder* mesh, std::uint32_t first, Vec3 albedo, float alpha) {
  mesh->paint(first, [&](const MeshVertex& v) {
    return shade(albedo, positionOf(v), normalOf(v), 1.0f, alpha);
  });
}

namespace {

// Shared by the ground and the underside so that their rim vertices coincide one for one.
constexpr int kRimSegments = 180;

// Horizontal distance from the pond's centre; height is ignored.
float pondDistance(float x, float z) {
  return std::sqrt((x - kPondX) * (x - kPondX) + (z - kPondZ) * (z - kPondZ));
}

void buildGround(LayerDef* layer) {
  MeshBuilder& m = addMesh(layer, kGrass);
  GridLayout layout{kRimSegments, 70, true, 1.0f, 1.0f};
  addGrid(
      &m, layout,
      [](float s, float t) {
        float a = s * 2.0f * kPi;
        // The last ring uses rimPoint itself rather than a radius scaled by 1, so it matches the
        // underside's first ring exactly.
        if (t >= 1.0f) return rimPoint(a);
        float r = islandRadius(a) * t;
        float x = r * std::cos(a), z = r * std::sin(a);
        return Vec3{x, groundHeight(x, z), z};
      },
      [](Vec3) {
        return Vec3{0, 1, 0};
      });
  for (MeshVertex& v : m.vertices) {
    // Planar coordinates from x and z replace the grid's, giving the grass one scale everywhere.
    v.texCoord[0] = v.position[0] * 1.3f;
    v.texCoord[1] = v.position[2] * 1.3f;
  }
  m.paint(0, [](const MeshVertex& v) {
    Vec3 p = positionOf(v);
    float r = std::sqrt(p.x * p.x + p.z * p.z);
    // t is the fraction of the way to the rim in this direction, 1 at the edge.
    float t = r / islandRadius(std::atan2(p.z, p.x));
    float n = fbm3({p.x * 2.2f, 0.7f, p.z * 2.2f}, 4);
    Vec3 grass = lerp(Vec3{0.30f, 0.50f, 0.22f}, Vec3{0.52f, 0.64f, 0.28f}, n);
    // Ground between 0.1 and 0.2 high turns up to 60% towards dry grass.
    grass = lerp(grass, Vec3{0.62f, 0.62f, 0.32f}, smoothstep(0.1f, 0.2f, p.y) * 0.6f);
    // Sand around the pond, a worn path to the front, bare earth at the rim.
    float shore = smoothstep(kPondRadius + 0.16f, kPondRadius + 0.02f, pondDistance(p.x, p.z));
    // The reversed smoothstep edges make sand full within 0.02 past the pond's edge and gone 0.16
    // past it.
    grass = lerp(grass, Vec3{0.80f, 0.70f, 0.52f}, shore);
    float a = std::atan2(p.z, p.x);
    // remainder wraps the angle from the front into −π..π, and multiplying by r gives roughly the
    // arc distance from the path's line. The path is full within 0.08 and gone by 0.22, and
    // appears only between radii 0.7 and 1.65, fading at both ends.
    float along = std::fabs(std::remainder(a - kFrontAngle, 2.0f * kPi));
    float path = smoothstep(0.22f, 0.08f, along * r) * smoothstep(1.65f, 1.3f, r) *
                 smoothstep(0.7f, 0.85f, r);
    grass = lerp(grass, Vec3{0.66f, 0.58f, 0.44f}, path * 0.8f);
    // Bare earth takes over in the last 5% before the rim.
    grass = lerp(grass, Vec3{0.40f, 0.30f, 0.24f}, smoothstep(0.95f, 1.0f, t));
    return shade(grass, p, normalOf(v), groundOcclusion(p.x, p.z));
  });
}

void buildUnderside(LayerDef* layer) {
  MeshBuilder& m = addMesh(layer, kCliff);
  GridLayout layout{kRimSegments, 36, true, 14.0f, 4.0f};
  addGrid(
      &m, layout,
      [](float s, float t) {
        float a = s * 2.0f * kPi;
        Vec3 rim = rimPoint(a);
        if (t <= 0.0f) return rim;
        float radius = islandRadius(a);
        float r, y;
        // The first 12% of rows form a lip that pulls in 7% and drops 0.28.
        if (t <= 0.12f) {
          float u = t / 0.12f;
          r = radius * (1.0f - 0.07f * u);
          y = rim.y - 0.28f * u;
        } else {
          // At v = 0 the body's radius is 0.93 of the island radius and its height is rim.y −
          // 0.28, the same as the lip's end, so the two join. The noise fades in over v from 0 to
          // 0.15 so that joint stays smooth.
          float v = (t - 0.12f) / 0.88f;
          // Five narrow lobes around the island, sharpened by the sixth power, make the drop up to
          // 18% deeper, fading out towards the tip.
          float lumps = std::pow(0.5f + 0.5f * std::sin(5.0f * a + 0.8f), 6.0f);
          float n = fbm3({std::cos(a) * 2.2f, v * 4.0f, std::sin(a) * 2.2f}, 4);
          r = radius * 0.93f * std::pow(1.0f - v, 0.85f) *
              (1.0f + 0.22f * (n - 0.5f) * smoothstep(0.0f, 0.15f, v));
          float base = lerpf(rim.y, -0.14f, v) - 0.28f;
          // At v = 1 the height is −0.14 − 0.28 − 1.7 = −2.12, with the lumps gone.
          y = base - 1.7f * std::pow(v, 0.9f) * (1.0f + 0.18f * lumps * (1.0f - v));
        }
        return Vec3{r * std::cos(a), y, r * std::sin(a)};
      },
      [](Vec3 p) {
        return Vec3{p.x, -0.4f, p.z};
      });
  m.paint(0, [](const MeshVertex& v) {
    Vec3 p = positionOf(v);
    // Horizontal bands by height, warped by noise so they waver.
    float strata = 0.5f + 0.5f * std::sin(p.y * 22.0f + fbm3(p * 3.0f, 3) * 4.0f);
    Vec3 rock = lerp(Vec3{0.44f, 0.38f, 0.36f}, Vec3{0.58f, 0.52f, 0.48f}, strata);
    // The rock turns to dark earth above −0.05, near the rim, and is all rock by −0.35.
    rock = lerp(Vec3{0.36f, 0.26f, 0.20f}, rock, smoothstep(-0.05f, -0.35f, p.y));
    // Less sky reaches the overhang.
    float occlusion = 0.55f + 0.45f * smoothstep(-1.6f, -0.2f, p.y);
    return shade(rock, p, normalOf(v), occlusion);
  });
}

void buildStage(LayerDef* layer) {
  MeshBuilder& m = addMesh(layer, kStageStone);
  std::uint32_t first = addCylinder(&m, kStageRadius, kStageRadius - 0.01f, 0.11f, 72, 8.0f, 0.3f);
  m.transform(first, translation({0, -0.05f, 0}));
  std::uint32_t top = addCylinder(&m, 0.70f, 0.69f, 0.06f, 72, 8.0f, 0.2f);
  m.transform(top, translation({0, kStageTop - 0.06f, 0}));
  for (MeshVertex& v : m.vertices) {
    // Only up-facing vertices get planar coordinates; the sides keep the cylinder's own.
    if (v.normal[1] > 0.9f) {
      v.texCoord[0] = v.position[0] * 1.5f;
      v.texCoord[1] = v.position[2] * 1.5f;
    }
  }
  m.paint(0, [](const MeshVertex& v) {
    Vec3 p = positionOf(v);
    float r = std::sqrt(p.x * p.x + p.z * p.z);
    Vec3 stone = {0.70f, 0.64f, 0.60f};
    // An inlaid ring of darker stone on the top.
    if (v.normal[1] > 0.9f && std::fabs(r - 0.5f) < 0.04f) stone = {0.42f, 0.36f, 0.44f};
    // Anything below y = 0 is darkened to 0.7.
    float occlusion = p.y < 0.0f ? 0.7f : 1.0f;
    return shade(stone, p, normalOf(v), occlusion);
  });
}

void buildPillars(LayerDef* layer) {
  MeshBuilder& m = addMesh(layer, kMarble);
  const Vec3 marble = {0.93f, 0.89f, 0.84f};
  for (int i = 0; i < kPillarCount; ++i) {
    Vec3 base = pillarPosition(i);
    std::uint32_t first = addBox(&m, {0.085f, 0.045f, 0.085f}, 0.6f);
    m.transform(first, translation({base.x, base.y + 0.02f, base.z}));
    // The shaft starts at base.y + 0.065, which is the plinth's 0.02 offset plus its 0.045 size.
    // It stops at kLintelBottom − 0.05, where the capital centred 0.025 below the lintel begins.
    float bottom = base.y + 0.065f, height = kLintelBottom - 0.05f - bottom;
    first = addGrid(
        &m, GridLayout{32, 10, true, 1.0f, 3.0f},
        [&](float s, float t) {
          float a = s * 2.0f * kPi;
          // |cos 8a| peaks 16 times a turn, and cubing it keeps the 12% narrowing near those
          // peaks, cutting 16 flutes; the shaft also tapers 12% towards the top.
          float r = 0.052f * (1.0f - 0.12f * std::pow(std::fabs(std::cos(8.0f * a)), 3.0f)) *
                    (1.0f - 0.12f * t);
          return Vec3{base.x + r * std::cos(a), bottom + t * height, base.z + r * std::sin(a)};
        },
        [&](Vec3 p) {
          return Vec3{p.x - base.x, 0, p.z - base.z};
        });
    first = addBox(&m, {0.075f, 0.025f, 0.075f}, 0.6f);
    m.transform(first, translation({base.x, kLintelBottom - 0.025f, base.z}));
  }
  // The lintel ring over the pillars: top, bottom, inside and outside.
  const float inner = kPillarRing - 0.11f, outer = kPillarRing + 0.11f;
  // Each band sweeps a full ring between the edges (r0, y0) and (r1, y1). facing.x scales the
  // outward radial and facing.y the vertical, giving the normals of the top, bottom, outer and
  // inner faces.
  auto band = [&](float r0, float y0, float r1, float y1, Vec3 facing) {
    addGrid(
        &m, GridLayout{96, 1, true, 12.0f, 0.3f},
        [=](float s, float t) {
          float a = s * 2.0f * kPi;
          float r = lerpf(r0, r1, t), y = lerpf(y0, y1, t);
          return Vec3{r * std::cos(a), y, r * std::sin(a)};
        },
        [=](Vec3 p) {
          Vec3 radial = normalize(Vec3{p.x, 0, p.z});
          return radial * facing.x + Vec3{0, facing.y, 0};
        });
  };
  band(inner, kLintelTop, outer, kLintelTop, {0, 1, 0});
  band(inner, kLintelBottom, outer, kLintelBottom, {0, -1, 0});
  band(outer, kLintelBottom, outer, kLintelTop, {1, 0, 0});
  band(inner, kLintelBottom, inner, kLintelTop, {-1, 0, 0});
  m.paint(0, [&](const MeshVertex& v) {
    Vec3 p = positionOf(v);
    // Occlusion rises from 0.6 at the ground to 1 by y = 0.35.
    float occlusion = 0.6f + 0.4f * smoothstep(0.0f, 0.35f, p.y);
    return shade(marble, p, normalOf(v), occlusion);
  });
}

void buildPath(LayerDef* layer) {
  MeshBuilder& m = addMesh(layer, kStageStone);
  // A fixed seed gives the same stones on every build. Each stone's angle jitter is drawn before
  // its yaw, so changing the order of draws moves every later stone.
  Random random(41u);
  auto stone = [&](float angle, float r, float size) {
    float x = r * std::cos(angle), z = r * std::sin(angle);
    std::uint32_t first = addRock(
        &m, size, 1,
        [&](Vec3 u) {
          // The radius varies between 0.9 and 1.1 of size, with the noise offset by the stone's
          // place so no two stones match.
          return 0.9f + 0.2f * valueNoise3(u * 3.0f + Vec3{x, 0, z});
        },
        true);
    // Flattened to 0.22 of its height and 0.8 of its depth, turned at random, then set 0.006 above
    // the ground.
    m.transform(first, then(scaling({1.0f, 0.22f, 0.8f}), rotationY(random.range(0.0f, 3.0f))));
    m.transform(first, translation({x, groundHeight(x, z) + 0.006f, z}));
    for (std::size_t k = first; k < m.vertices.size(); ++k) {
      m.vertices[k].texCoord[0] = m.vertices[k].position[0] * 2.0f;
      m.vertices[k].texCoord[1] = m.vertices[k].position[2] * 2.0f;
    }
  };
  // Five stones along the front path, at radii 0.93 to 1.53 in steps of 0.15.
  for (int i = 0; i < 5; ++i)
    stone(kFrontAngle + random.range(-0.06f, 0.06f), 0.93f + i * 0.15f, 0.07f);
  const float pondAngle = std::atan2(kPondZ, kPondX);
  // Four stones leading towards the pond, 0.25 radians to one side of its direction, at radii 0.95
  // to 1.37.
  for (int i = 0; i < 4; ++i)
    stone(pondAngle - 0.25f + random.range(-0.05f, 0.05f), 0.95f + i * 0.14f, 0.06f);
  m.paint(0, [](const MeshVertex& v) {
    return shade({0.66f, 0.62f, 0.58f}, positionOf(v), normalOf(v), 0.9f);
  });
}

void buildWater(SceneDef* scene, LayerDef* layer) {
  // The pond turns slowly about its centre, so its ripples move.
  MotionDef swirl;
  // Pivoting at the pond centre while the position is held there turns the disc in place.
  swirl.pivot = {kPondX, 0, kPondZ};
  swirl.channels[kPosX] = constant(kPondX);
  swirl.channels[kPosZ] = constant(kPondZ);
  swirl.channels[kRotY].keys = {key(0.0f, 0, 3), key(kPi, 20000, 3)};
  swirl.channels[kRotY].post = 4;
  std::uint16_t pondMotion = addMotion(scene, swirl);
  layer->motion = kNoIndex;
  layer->slot = 0;
  layer->links = {{pondMotion, 1}};

  {
    MeshBuilder& m = addMesh(layer, kPondWater);
    // The pond disc takes slot 1, the link to the swirl, so it turns.
    m.skin = rigid(1);
    addGrid(
        &m, GridLayout{64, 6, true, 1.0f, 1.0f},
        [](float s, float t) {
          // The disc reaches 0.03 past the pond radius, at water level.
          float a = s * 2.0f * kPi, r = (kPondRadius + 0.03f) * t;
          return Vec3{kPondX + r * std::cos(a), kPondLevel, kPondZ + r * std::sin(a)};
        },
        [](Vec3) {
          return Vec3{0, 1, 0};
        });
    // The stream from the pond to the rim, on the ground.
    m.skin = rigid(0);
    const float pondAngle = std::atan2(kPondZ, kPondX);
    // The stream starts 0.05 inside the pond's far edge, along the same direction, and ends 0.02
    // past the rim.
    const float startR = std::sqrt(kPondX * kPondX + kPondZ * kPondZ) + kPondRadius - 0.05f;
    const float endR = islandRadius(pondAngle) + 0.02f;
    addGrid(
        &m, GridLayout{2, 14, false, 1.0f, 3.0f},
        [=](float s, float t) {
          float r = lerpf(startR, endR, t);
          float across = (s - 0.5f) * (0.12f + 0.03f * t);
          float x = r * std::cos(pondAngle) - across * std::sin(pondAngle);
          float z = r * std::sin(pondAngle) + across * std::cos(pondAngle);
          // The stream follows the ground 0.014 above it, but is never lower than kPondLevel −
          // 0.086 and never more than 0.01 above the water surface.
          float y = std::max(groundHeight(x, z), kPondLevel - 0.1f) + 0.014f;
          return Vec3{x, std::min(y, kPondLevel + 0.01f), z};
        },
        [](Vec3) {
          return Vec3{0, 1, 0};
        });
    for (MeshVertex& v : m.vertices) {
      v.texCoord[0] = v.position[0] * 1.6f;
      v.texCoord[1] = v.position[2] * 1.6f;
    }
    m.paint(0, [](const MeshVertex& v) {
      Vec3 p = positionOf(v);
      float d = pondDistance(p.x, p.z);
      Vec3 deep = {0.16f, 0.36f, 0.52f}, shallow = {0.42f, 0.66f, 0.72f};
      // Deep at the centre and shallow towards the edge; stream vertices beyond the pond take the
      // shallow colour.
      Vec3 c = lerp(deep, shallow, smoothstep(0.1f, kPondRadius + 0.02f, d));
      // The sky's reflection: the lit passes show this colour as it is.
      c = c + Vec3{0.35f, 0.20f, 0.30f} * 0.5f;
      // Alpha falls from 0.85 at the centre to 0.6 at the pond's radius and beyond.
      return rgba(c, lerpf(0.85f, 0.6f, smoothstep(0.0f, kPondRadius, d)));
    });
  }
  {
    MeshBuilder& m = addMesh(layer, kWaterfall);
    m.skin = rigid(0);
    const float a = std::atan2(kPondZ, kPondX);
    // The fall leaves the rim in the pond's direction, where the stream ends.
    const Vec3 rim = rimPoint(a);
    const Vec3 out = {std::cos(a), 0, std::sin(a)}, side = {-std::sin(a), 0, std::cos(a)};
    addGrid(
        &m, GridLayout{4, 24, false, 1.0f, 6.0f},
        [=](float s, float t) {
          float drop = 1.8f * t;
          float width = 0.075f + 0.12f * t;
          // The fall drops 1.8 while bowing outward up to 0.35 along a square-root curve, and
          // widens from 0.15 to 0.39 across.
          Vec3 centre = rim + out * (0.03f + 0.32f * std::sqrt(t)) + Vec3{0, 0.012f - drop, 0};
          return centre + side * ((s - 0.5f) * 2.0f * width);
        },
        [=](Vec3) { return out; });
    m.paint(0, [](const MeshVertex& v) {
      // Fully visible above −0.2 and fading out by −1.75.
      float fade = smoothstep(-1.75f, -0.2f, v.position[1]);
      return rgba(Vec3{0.78f, 0.88f, 1.0f}, 0.8f * fade);
    });
  }
}

// Decals that darken the ground under whatever stands on it.
void buildShadows(LayerDef* layer) {
  MeshBuilder& m = addMesh(layer, kShadow);
  auto blob = [&](float x, float z, float radius, bool onStage) {
    // Records where this blob's vertices start, so only they get the coordinates below.
    std::uint32_t first = m.vertexCount();
    addGrid(
        &m, GridLayout{6, 6, false, 1.0f, 1.0f},
        [=](float s, float t) {
          float px = x + (s - 0.5f) * 2.0f * radius, pz = z + (t - 0.5f) * 2.0f * radius;
          // Raised 0.016 over the ground, or 0.012 over the stage top, to sit just above the
          // surface.
          float y = onStage ? kStageTop + 0.012f : groundHeight(px, pz) + 0.016f;
          return Vec3{px, y, pz};
        },
        [](Vec3) {
          return Vec3{0, 1, 0};
        });
    // The texture spans exactly its 64 x 64 image.
    for (std::size_t k = first; k < m.vertices.size(); ++k) {
      m.vertices[k].texCoord[0] = (m.vertices[k].position[0] - x) / (2.0f * radius) + 0.5f;
      m.vertices[k].texCoord[1] = (m.vertices[k].position[2] - z) / (2.0f * radius) + 0.5f;
    }
  };
  // Tree shadows shift 0.03 in x and −0.03 in z, and their sizes scale with each placement.
  for (const Placement& t : treePlacements()) blob(t.x + 0.03f, t.z - 0.03f, 0.34f * t.size, false);
  for (const Placement& r : rockPlacements()) blob(r.x, r.z, r.size * 1.7f, false);
  for (int i = 0; i < kPillarCount; ++i) {
    Vec3 p = pillarPosition(i);
    blob(p.x, p.z, 0.17f, false);
  }
  for (int i = 0; i < 2; ++i) {
    Vec3 p = bannerPole(i);
    blob(p.x, p.z, 0.09f, false);
  }
  Vec3 b = beaconPosition();
  blob(b.x, b.z, 0.2f, false);
  blob(0.0f, 0.0f, 0.24f, true);  // the dancer
  m.paint(0, [](const MeshVertex&) { return Rgba{1, 1, 1, 1}; });
}

void buildRunes(SceneDef* scene, LayerDef* layer) {
  MotionDef turn;
  // The keys at 0 and 24000 run through a whole negative turn; kPosY lifts the disc 0.02 over the
  // stage top.
  turn.channels[kRotY].keys = {key(0.0f, 0, 3), key(-2.0f * kPi, 24000, 3)};
  turn.channels[kRotY].post = 4;
  turn.channels[kPosY] = constant(kStageTop + 0.02f);
  layer->motion = addMotion(scene, turn);
  layer->slot = 0;
  MeshBuilder& m = addMesh(layer, kRunes);
  const float radius = 0.66f;
  addGrid(
      &m, GridLayout{72, 8, true, 1.0f, 1.0f},
      [=](float s, float t) {
        float a = s * 2.0f * kPi, r = radius * t;
        return Vec3{r * std::cos(a), 0.0f, r * std::sin(a)};
      },
      [](Vec3) {
        return Vec3{0, 1, 0};
      });
  // The rune image is 256 x 256, a texture of its own size: coordinates span 0..1.
  for (MeshVertex& v : m.vertices) {
    // Maps x and z from −0.66..0.66 to 0..1, so the disc's rim meets the image's edges.
    v.texCoord[0] = 0.5f + v.position[0] / (2.0f * radius);
    v.texCoord[1] = 0.5f + v.position[2] / (2.0f * radius);
  }
  m.paint(0, [](const MeshVertex&) { return Rgba{0.95f, 0.9f, 0.75f, 1.0f}; });
}

}  // namespace

// Each builder fills a fixed layer index, and that layer is named after it is built.
void buildIsland(SceneDef* scene) {
  buildGround(&scene->layers[0]);
  scene->layers[0].name = "Island";
  buildUnderside(&scene->layers[1]);
  scene->layers[1].name = "Island underside";
  buildStage(&scene->layers[2]);
  scene->layers[2].name = "Stage";
  buildPillars(&scene->layers[3]);
  scene->layers[3].name = "Pillars";
  buildPath(&scene->layers[19]);
  scene->layers[19].name = "Path stones";
  buildWater(scene, &scene->layers[22]);
  scene->layers[22].name = "Water";
  buildShadows(&scene->layers[24]);
  scene->layers[24].name = "Shadows";
  buildRunes(scene, &scene->layers[25]);
  scene->layers[25].name = "Rune circle";
}

}  // namespace content
