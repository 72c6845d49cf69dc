/*
 * Builds the scene's natural layers: trees, boulders, grass and flowers, floating islets, birds,
 * drifting rocks and mushrooms, each in one layer with the motions that move its parts. The
 * animated builders add motions with addMotion and link each one to the layer under a slot
 * numbered from 1. Before adding a part's vertices they set `skin = rigid(slot)`, so that part
 * follows its own link. Geometry comes from the shared helpers (addLathe, addRock, addGrid,
 * addCylinder), is placed with `transform` and coloured with `paint`, `shade` or `banded`.
 * buildNature calls the builders in a fixed order on fixed layer indices of a scene that already
 * holds those layers.
 */
#include <cmath>

#include "tools/content/scene_parts.h"

namespace content {

namespace {

// A swing about a pivot: two eased keys, oscillating back and forth between them.
EnvelopeDef swing(float from, float to, int halfPeriod, std::uint16_t shape) {
  EnvelopeDef e;
  // Tangents are zero, so the value eases in and out at both keys. With the oscillating post
  // behaviour it runs from, to, from again, so one full back-and-forth takes 2 × halfPeriod ms.
  e.keys = {hermiteKey(from, 0, 0, 0, shape), hermiteKey(to, halfPeriod, 0, 0, shape)};
  e.post = 3;  // oscillate
  return e;
}

// A turn that goes on for ever at a steady rate: two keys, extended linearly both ways.
EnvelopeDef steadyTurn(float from, float to, int startTime, int endTime) {
  EnvelopeDef e;
  // Tension, continuity and bias are all zero. For example, from 0 to 1.76 between 4000 and 14000
  // ms is a rate of 0.176 rad per second, and pre/post 5 carry the value on before and after the
  // keys.
  e.keys = {tcbKey(from, startTime, 0, 0, 0), tcbKey(to, endTime, 0, 0, 0)};
  e.pre = 5;
  e.post = 5;
  return e;
}

MotionDef pivotedAt(Vec3 pivot, std::uint16_t parent = kNoIndex) {
  // Both the position channels and the rest values hold the pivot itself. Rest rotation 0 and
  // scale 1 come from the MotionDef defaults, and the caller fills in the rotation or scale
  // channels.
  MotionDef m;
  m.parent = parent;
  m.pivot = pivot;
  m.channels[kPosX] = constant(pivot.x);
  m.channels[kPosY] = constant(pivot.y);
  m.channels[kPosZ] = constant(pivot.z);
  m.rest[kPosX] = pivot.x;
  m.rest[kPosY] = pivot.y;
  m.rest[kPosZ] = pivot.z;
  return m;
}

// Light in cel bands for the toon surfaces.
Rgba banded(Vec3 albedo, Vec3 p, Vec3 n, float occlusion, int bands) {
  Vec3 light = bakedLight(p, n, occlusion);
  float level = (light.x + light.y + light.z) / 3.0f;
  // Rounds the mean brightness to the nearest of `bands` levels. With 4 bands, a level of 0.6
  // gives floor(2.9)/4 = 0.5, so the tint is the light scaled by 0.5/0.6. The 0.05 floor keeps the
  // divisor away from zero, and the 0.7 mix leaves some smooth shading under the bands.
  float q = std::floor(level * bands + 0.5f) / bands;
  Vec3 tint = light * (q / std::max(level, 0.05f));
  return rgba(mul(albedo, lerp(light, tint, 0.7f)));
}

void buildTrees(SceneDef* scene, LayerDef* layer) {
  layer->name = "Trees";
  layer->motion = kNoIndex;
  layer->slot = 0;
  const auto& trees = treePlacements();
  // Tree i gets a sway motion linked as slot 1 + i. Both later loops walk treePlacements in the
  // same order and skin to `rigid(1 + i)`, so bark, leaves and link stay matched.
  for (std::size_t i = 0; i < trees.size(); ++i) {
    const Placement& t = trees[i];
    // The base sits 0.01 below the ground surface, and the sway pivots about it.
    Vec3 base = {t.x, groundHeight(t.x, t.z) - 0.01f, t.z};
    MotionDef sway = pivotedAt(base);
    // Half periods differ per tree and per axis (Z: 1700 + 230·i, so tree 2 gets 2160 ms; X: 2300
    // + 170·i), and the two axes use different Hermite shapes, so the trees sway out of step.
    sway.channels[kRotZ] = swing(-0.035f, 0.035f, 1700 + 230 * static_cast<int>(i), 1);
    sway.channels[kRotX] = swing(0.025f, -0.02f, 2300 + 170 * static_cast<int>(i), 2);
    layer->links.push_back({addMotion(scene, sway), static_cast<std::uint16_t>(1 + i)});
  }
  MeshBuilder& bark = addMesh(layer, kBark);
  for (std::size_t i = 0; i < trees.size(); ++i) {
    const Placement& t = trees[i];
    Vec3 base = {t.x, groundHeight(t.x, t.z) - 0.01f, t.z};
    // Set before addLathe and the branches, so every vertex of this tree's trunk and branches
    // takes slot 1 + i.
    bark.skin = rigid(static_cast<int>(1 + i));
    float h = 0.46f * t.size;
    std::uint32_t first = addLathe(
        &bark, 12, 6,
        [&](float s) {
          // The radius tapers from 0.04 to 0.018 (times size) along s. smoothstep(0.15, 0, s)
          // flares the bottom 15%, so at s = 0 the radius is 0.06 × size.
          return (0.04f - 0.022f * s) * t.size * (1.0f + 0.5f * smoothstep(0.15f, 0.0f, s));
        },
        [&](float s) { return s * h; }, 2.0f, 2.0f);
    // The lathe is built at the origin: it is turned about its own axis first and then moved to
    // the base.
    bark.transform(first, then(rotationY(t.turn), translation(base)));
    for (int b = 0; b < 3; ++b) {
      // Three branches 2.1 rad apart around the trunk, starting at 55%, 67% and 79% of the trunk
      // height.
      float a = t.turn + b * 2.1f;
      Vec3 start = base + Vec3{0, h * (0.55f + 0.12f * b), 0};
      Vec3 dir = normalize(Vec3{std::cos(a), 1.1f, std::sin(a)});
      std::uint32_t branch = addCylinder(&bark, 0.014f * t.size, 0.007f * t.size, 0.2f * t.size, 6);
      Frame f = alignY(dir);
      f.origin = start;
      bark.transform(branch, f);
    }
  }
  // Painting from index 0 colours the bark of every tree in one pass, after all of them are built.
  bark.paint(0, [](const MeshVertex& v) {
    return shade({0.46f, 0.34f, 0.27f}, positionOf(v), normalOf(v), 0.75f);
  });

  MeshBuilder& leaves = addMesh(layer, kFoliage);
  for (std::size_t i = 0; i < trees.size(); ++i) {
    const Placement& t = trees[i];
    Vec3 base = {t.x, groundHeight(t.x, t.z), t.z};
    leaves.skin = rigid(static_cast<int>(1 + i));
    // Seeded per tree, so each crown's blob layout repeats from build to build.
    Random random(static_cast<std::uint32_t>(100 + i));
    Vec3 crown = base + Vec3{0, 0.62f * t.size, 0};
    const Vec3 hue = i % 3 == 0   ? Vec3{0.44f, 0.62f, 0.26f}
                     : i % 3 == 1 ? Vec3{0.34f, 0.56f, 0.30f}
                                  : Vec3{0.62f, 0.54f, 0.24f};
    for (int b = 0; b < 4; ++b) {
      float a = random.range(0.0f, 2.0f * kPi);
      // Blob 0 sits on the crown centre, 0.05·size up. The other three ring it at 0.13·size in
      // random directions, with random height offsets.
      float spread = b == 0 ? 0.0f : 0.13f * t.size;
      Vec3 centre = crown + Vec3{spread * std::cos(a),
                                 (b == 0 ? 0.05f : random.range(-0.06f, 0.04f)) * t.size,
                                 spread * std::sin(a)};
      float radius = (b == 0 ? 0.21f : 0.15f) * t.size;
      std::uint32_t seed = static_cast<std::uint32_t>(i * 10 + b);
      std::uint32_t first = addRock(
          &leaves, radius, 2,
          [seed](Vec3 u) {
            // The seed shifts the noise lookup, so blobs of the same radius get different bumps.
            return 0.85f + 0.3f * valueNoise3(u * 2.5f + Vec3{seed * 1.7f, 0, 0});
          },
          false);
      leaves.transform(first, translation(centre));
      // Painting from `first` colours only this blob's vertices, with this tree's crown, hue and
      // size.
      leaves.paint(first, [&](const MeshVertex& v) {
        Vec3 p = positionOf(v);
        float inside = clampf(length(p - crown) / (0.3f * t.size), 0.0f, 1.0f);
        // Occlusion runs from 0.45 at the crown centre to 1.0 for a vertex 0.3·size out whose
        // normal points up, so the inside and underside of the crown are darker.
        float occlusion = 0.45f + 0.55f * inside * smoothstep(-0.4f, 0.6f, v.normal[1]);
        Vec3 albedo = lerp(hue * 0.8f, hue * 1.15f, fbm3(p * 9.0f, 2));
        return banded(albedo, p, normalOf(v), occlusion, 4);
      });
    }
  }
}

// Boulders don't move, so no motions or links are added and every vertex stays on the layer's own
// matrix.
void buildBoulders(LayerDef* layer) {
  layer->name = "Boulders";
  layer->motion = kNoIndex;
  MeshBuilder& m = addMesh(layer, kStone);
  const auto& rocks = rockPlacements();
  for (std::size_t i = 0; i < rocks.size(); ++i) {
    const Placement& r = rocks[i];
    std::uint32_t seed = static_cast<std::uint32_t>(i);
    std::uint32_t first = addRock(
        &m, r.size, 2,
        [seed](Vec3 u) {
          return 0.75f + 0.45f * fbm3(u * 1.8f + Vec3{seed * 3.1f, 1, 0}, 3);
        },
        true);
    // Squashed to 1.2 × 0.8 × 1 before turning, then lifted by 0.2·size. With a half-height of
    // 0.8·size, the bottom ends up 0.6·size below the ground.
    m.transform(first, then(then(scaling({1.2f, 0.8f, 1.0f}), rotationY(r.turn)),
                            translation({r.x, groundHeight(r.x, r.z) + 0.2f * r.size, r.z})));
  }
  m.paint(0, [](const MeshVertex& v) {
    Vec3 p = positionOf(v), n = normalOf(v);
    Vec3 stone = lerp(Vec3{0.50f, 0.47f, 0.46f}, Vec3{0.64f, 0.60f, 0.56f}, fbm3(p * 6.0f, 3));
    // Faces whose normal y exceeds 0.55 blend towards moss, reaching the full 70% mix at 0.85.
    stone = lerp(stone, Vec3{0.36f, 0.50f, 0.24f}, smoothstep(0.55f, 0.85f, n.y) * 0.7f);
    // Occlusion is 0.5 at ground level and reaches 1.0 at 0.12 above the ground.
    float occlusion = smoothstep(-0.05f, 0.12f, p.y - groundHeight(p.x, p.z)) * 0.5f + 0.5f;
    return shade(stone, p, n, occlusion);
  });
}

bool openGround(float x, float z, float margin) {
  float r = std::sqrt(x * x + z * z);
  // Rejects points inside the stage ring (plus 0.08) and points within 0.1 of the island rim in
  // that direction.
  if (r < kStageRadius + 0.08f || r > islandRadius(std::atan2(z, x)) - 0.1f) return false;
  float pond = std::sqrt((x - kPondX) * (x - kPondX) + (z - kPondZ) * (z - kPondZ));
  if (pond < kPondRadius + 0.1f) return false;
  // Only the pillar test widens by `margin`. The boulder clearance scales with size (1.1 × size),
  // and trunks keep a fixed 0.05.
  for (int i = 0; i < kPillarCount; ++i) {
    Vec3 p = pillarPosition(i);
    if (std::hypot(x - p.x, z - p.z) < 0.1f + margin) return false;
  }
  for (const Placement& t : rockPlacements()) {
    if (std::hypot(x - t.x, z - t.z) < t.size * 1.1f) return false;
  }
  for (const Placement& t : treePlacements()) {
    if (std::hypot(x - t.x, z - t.z) < 0.05f) return false;
  }
  return true;
}

void buildPlants(LayerDef* layer) {
  layer->name = "Grass and flowers";
  layer->motion = kNoIndex;
  MeshBuilder& m = addMesh(layer, kPlants);
  Random random(9u);
  int tufts = 0;
  // Rejection sampling: the square root of a uniform value spreads points evenly over the disc of
  // radius 2.3. Rejected points still consume random numbers, so changing openGround moves every
  // later tuft and flower.
  while (tufts < 1100) {
    float a = random.range(0.0f, 2.0f * kPi), r = std::sqrt(random.uniform()) * 2.3f;
    float x = r * std::cos(a), z = r * std::sin(a);
    if (!openGround(x, z, 0.02f)) continue;
    ++tufts;
    float y = groundHeight(x, z) - 0.005f;
    float height = random.range(0.035f, 0.085f);
    Vec3 tip = {0.55f, 0.78f, 0.30f}, root = {0.16f, 0.30f, 0.12f};
    if (random.uniform() < 0.3f) tip = {0.78f, 0.74f, 0.36f};
    for (int b = 0; b < 3; ++b) {
      float turn = random.range(0.0f, 2.0f * kPi), lean = random.range(0.1f, 0.5f);
      Vec3 side = {std::cos(turn) * 0.007f, 0, std::sin(turn) * 0.007f};
      // `bend` lies at right angles to `side` in the ground plane plus `height` upward, so the
      // blade leans by lean × height across its own width.
      Vec3 bend = {-std::sin(turn) * lean * height, height, std::cos(turn) * lean * height};
      Vec3 base = {x + random.range(-0.015f, 0.015f), y, z + random.range(-0.015f, 0.015f)};
      Vec3 n = normalize(cross(side, bend));
      // Colours are baked here rather than painted. Roots use an up normal with occlusion 0.7, and
      // tips use full light.
      std::uint32_t i0 = m.addVertex(base - side, n, 0, 0, shade(root, base, {0, 1, 0}, 0.7f));
      std::uint32_t i1 = m.addVertex(base + side, n, 0, 0, shade(root, base, {0, 1, 0}, 0.7f));
      std::uint32_t i2 =
          m.addVertex(base + bend, n, 0, 0, shade(tip, base + bend, {0, 1, 0}, 1.0f));
      m.addTriangle(i0, i1, i2);
    }
  }
  int flowers = 0;
  const Vec3 petals[4] = {
      {1.0f, 0.55f, 0.72f}, {1.0f, 0.96f, 0.92f}, {1.0f, 0.85f, 0.35f}, {0.72f, 0.62f, 1.0f}};
  while (flowers < 160) {
    float a = random.range(0.0f, 2.0f * kPi), r = std::sqrt(random.uniform()) * 2.3f;
    float x = r * std::cos(a), z = r * std::sin(a);
    if (!openGround(x, z, 0.04f)) continue;
    ++flowers;
    float y = groundHeight(x, z);
    float height = random.range(0.05f, 0.09f);
    Vec3 head = {x, y + height, z};
    // The stem is one flat triangle: two foot vertices 0.008 apart, then the head.
    Vec3 stemSide = {0.004f, 0, 0};
    std::uint32_t s0 = m.addVertex({x - 0.004f, y, z}, {0, 0, -1}, 0, 0,
                                   shade({0.2f, 0.4f, 0.15f}, head, {0, 0, -1}));
    std::uint32_t s1 = m.addVertex(Vec3{x, y, z} + stemSide, {0, 0, -1}, 0, 0,
                                   shade({0.2f, 0.4f, 0.15f}, head, {0, 0, -1}));
    std::uint32_t s2 =
        m.addVertex(head, {0, 0, -1}, 0, 0, shade({0.3f, 0.55f, 0.2f}, head, {0, 0, -1}));
    m.addTriangle(s0, s1, s2);
    // `flowers` was already incremented, so the first flower takes petals[1].
    Vec3 colour = petals[flowers % 4];
    std::uint32_t centre = m.addVertex(head + Vec3{0, 0.004f, 0}, {0, 1, 0}, 0, 0,
                                       shade({1.0f, 0.85f, 0.3f}, head, {0, 1, 0}));
    float turn = random.range(0.0f, 1.0f);
    for (int p = 0; p < 5; ++p) {
      // Five petals, 2π/5 ≈ 1.257 rad apart, each spanning 0.9 rad, leaving gaps of about 0.357
      // rad.
      float a0 = turn + p * 2.0f * kPi / 5.0f, a1 = a0 + 0.9f;
      Vec3 e0 = head + Vec3{0.02f * std::cos(a0), 0.004f, 0.02f * std::sin(a0)};
      Vec3 e1 = head + Vec3{0.02f * std::cos(a1), 0.004f, 0.02f * std::sin(a1)};
      std::uint32_t i0 = m.addVertex(e0, {0, 1, 0}, 0, 0, shade(colour, e0, {0, 1, 0}));
      std::uint32_t i1 = m.addVertex(e1, {0, 1, 0}, 0, 0, shade(colour, e1, {0, 1, 0}));
      m.addTriangle(centre, i0, i1);
    }
  }
}

// A small island of its own: grass on top, a rocky cone beneath.
void addIslet(LayerDef* layer, float size, int slot, std::uint32_t seed) {
  {
    // Expects meshes 0 (grass top) and 1 (rock cone) to exist already. buildSatellites adds them
    // before the first call.
    MeshBuilder& top = layer->meshes[0].mesh;
    top.skin = rigid(slot);
    std::uint32_t first = addGrid(
        &top, GridLayout{32, 6, true, 1.0f, 1.0f},
        [=](float s, float t) {
          float a = s * 2.0f * kPi;
          // The radius wobbles ±12% three times around. The top domes 0.04·size high at the centre
          // and falls to zero at the rim.
          float r = size * t * (1.0f + 0.12f * std::sin(3.0f * a + seed));
          float y = 0.04f * size * (1.0f - t * t) *
                    (1.0f + valueNoise3({r * 3.0f, static_cast<float>(seed), a}));
          return Vec3{r * std::cos(a), y, r * std::sin(a)};
        },
        [](Vec3) {
          return Vec3{0, 1, 0};
        });
    for (std::size_t k = first; k < top.vertices.size(); ++k) {
      // Texture coordinates are replaced with a planar projection of x and z, scaled by 2.
      top.vertices[k].texCoord[0] = top.vertices[k].position[0] * 2.0f;
      top.vertices[k].texCoord[1] = top.vertices[k].position[2] * 2.0f;
    }
    top.paint(first, [](const MeshVertex& v) {
      return shade({0.40f, 0.58f, 0.26f}, positionOf(v), normalOf(v));
    });
  }
  MeshBuilder& rock = layer->meshes[1].mesh;
  rock.skin = rigid(slot);
  std::uint32_t first = addGrid(
      &rock, GridLayout{32, 10, true, 4.0f, 2.0f},
      [=](float s, float t) {
        float a = s * 2.0f * kPi;
        float rim = size * (1.0f + 0.12f * std::sin(3.0f * a + seed));
        float n = fbm3({std::cos(a) * 2.0f, t * 3.0f, std::sin(a) * 2.0f + seed}, 3);
        // The cone shrinks from the rim to a point 1.5·size below at t = 1. The centred noise
        // varies the radius by up to 25% of its amplitude, growing with t.
        float r = rim * std::pow(1.0f - t, 0.8f) * (1.0f + 0.25f * (n - 0.5f) * t);
        return Vec3{r * std::cos(a), -t * size * 1.5f, r * std::sin(a)};
      },
      [](Vec3 p) {
        return Vec3{p.x, -0.3f, p.z};
      });
  rock.paint(first, [](const MeshVertex& v) {
    return shade({0.52f, 0.46f, 0.42f}, positionOf(v), normalOf(v), 0.8f);
  });
}

void buildSatellites(SceneDef* scene, LayerDef* layer, std::uint16_t skyRig) {
  layer->name = "Islets";
  layer->motion = kNoIndex;
  // Mesh order matters: addIslet takes index 0 for the grass and index 1 for the cliff.
  addMesh(layer, kGrass);
  addMesh(layer, kCliff);
  MotionDef orbit;
  orbit.parent = skyRig;
  // The whole group swings ±0.3 rad about the sky rig, with a 16 s half period.
  orbit.channels[kRotY] = swing(-0.3f, 0.3f, 16000, 1);
  const std::uint16_t orbitMotion = addMotion(scene, orbit);
  struct Islet {
    float angle, radius, height, size;
  };
  // Around the sky rig's +z, the side away from the camera.
  const Islet islets[3] = {
      {-1.05f, 3.3f, 0.95f, 0.36f}, {0.2f, 3.4f, -0.55f, 0.48f}, {1.15f, 3.25f, 0.35f, 0.32f}};
  for (int i = 0; i < 3; ++i) {
    const Islet& s = islets[i];
    MotionDef m;
    m.parent = orbitMotion;
    // Islet 1 (angle 0.2, radius 3.4) sits at about x = 0.68, z = 3.33 in the orbit's space.
    m.channels[kPosX] = constant(s.radius * std::sin(s.angle));
    m.channels[kPosZ] = constant(s.radius * std::cos(s.angle));
    // Bobbing: three keys repeated for ever.
    const int period = 5200 + 900 * i;
    // Rises 0.09 and returns over 5200 + 900·i ms (islet 1: 6100 ms).
    m.channels[kPosY].keys = {tcbKey(s.height, 0, 0, 0, 0),
                              tcbKey(s.height + 0.09f, period / 2, 0, 0, 0),
                              tcbKey(s.height, period, 0, 0, 0)};
    m.channels[kPosY].post = 2;
    // Shape 3 keys give a linear full turn in 50000 + 9000·i ms. Even islets turn the negative way
    // and odd ones the positive way.
    m.channels[kRotY].keys = {key(0.0f, 0, 3),
                              key(2.0f * kPi * (i % 2 ? 1.0f : -1.0f), 50000 + 9000 * i, 3)};
    m.channels[kRotY].post = 4;
    // Slot 1 + i matches the `rigid(slot)` skin addIslet sets for this islet's meshes.
    layer->links.push_back({addMotion(scene, m), static_cast<std::uint16_t>(1 + i)});
    addIslet(layer, s.size, 1 + i, static_cast<std::uint32_t>(i * 7 + 3));
  }
}

void buildBirds(SceneDef* scene, LayerDef* layer) {
  layer->name = "Birds";
  layer->motion = kNoIndex;
  MeshBuilder& m = addMesh(layer, kBirds);
  for (int i = 0; i < 5; ++i) {
    float radius = 2.7f + 0.15f * i, height = 1.45f + 0.18f * i;
    MotionDef orbit;
    orbit.channels[kRotY] =
        steadyTurn(0.6f * i, 0.6f * i + (i % 2 ? 1.0f : 0.8f) * 2.2f, 4000, 14000);
    const std::uint16_t orbitMotion = addMotion(scene, orbit);
    MotionDef body;
    body.parent = orbitMotion;
    // The body sits `radius` out on the orbit's x axis, so the orbit's turn carries it around a
    // circle (bird 0: radius 2.7, height 1.45).
    body.channels[kPosX] = constant(radius);
    body.channels[kPosY].keys = {hermiteKey(height, 0, 0, 0, 1),
                                 hermiteKey(height + 0.12f, 2600 + 300 * i, 0, 0, 1)};
    body.channels[kPosY].post = 3;
    body.channels[kRotZ] = constant(-0.25f);  // banking into the circle
    const std::uint16_t bodyMotion = addMotion(scene, body);
    // Each bird takes three slots: body, left wing, right wing. Bird 4 uses 13, 14 and 15.
    const int slot = 1 + 3 * i;
    layer->links.push_back({bodyMotion, static_cast<std::uint16_t>(slot)});
    for (int w = 0; w < 2; ++w) {
      float side = w == 0 ? -1.0f : 1.0f;
      MotionDef wing;
      wing.parent = bodyMotion;
      // The pivot and the position both sit at the wing root (x = ±0.008), where vertices a and c
      // lie, so the flap hinges at the body's side.
      wing.pivot = {side * 0.008f, 0, 0};
      wing.channels[kPosX] = constant(side * 0.008f);
      // The angles are mirrored by `side`, so both wings flap together. Each half-beat lasts 150 +
      // 20·i ms.
      wing.channels[kRotZ] = swing(side * -0.55f, side * 0.5f, 150 + 20 * i, 2);
      layer->links.push_back({addMotion(scene, wing), static_cast<std::uint16_t>(slot + 1 + w)});
    }
    // In the body's space: flying towards -z.
    m.skin = rigid(slot);
    std::uint32_t first = addRock(
        &m, 1.0f, 0, [](Vec3) { return 1.0f; }, true);
    m.transform(first, scaling({0.012f, 0.01f, 0.04f}));
    for (int w = 0; w < 2; ++w) {
      float side = w == 0 ? -1.0f : 1.0f;
      m.skin = rigid(slot + 1 + w);
      Vec3 n = {0, 1, 0};
      std::uint32_t a = m.addVertex({side * 0.008f, 0, -0.015f}, n, 0, 0);
      std::uint32_t b = m.addVertex({side * 0.075f, 0.004f, 0.01f}, n, 0, 0);
      std::uint32_t c = m.addVertex({side * 0.008f, 0, 0.02f}, n, 0, 0);
      m.addTriangle(a, b, c);
    }
  }
  m.paint(0, [](const MeshVertex& v) {
    // No baked light: downward-facing vertices are just 20% darker.
    float belly = v.normal[1] < 0.0f ? 0.8f : 1.0f;
    return rgba(Vec3{0.20f, 0.15f, 0.28f} * belly);
  });
}

void buildDebris(SceneDef* scene, LayerDef* layer) {
  layer->name = "Drifting rocks";
  layer->motion = kNoIndex;
  MeshBuilder& m = addMesh(layer, kStone);
  // A fixed seed and a fixed order of draws per rock keep the field the same from build to build.
  Random random(31u);
  for (int i = 0; i < 12; ++i) {
    float angle = random.range(0.0f, 2.0f * kPi), radius = random.range(2.55f, 3.05f);
    float height = random.range(-0.9f, 0.5f), size = random.range(0.03f, 0.08f);
    MotionDef orbit;
    // Each rock drifts 0.15 to 0.35 rad around the centre between 2000 and 12000 ms.
    orbit.channels[kRotY] = steadyTurn(angle, angle + random.range(0.15f, 0.35f), 2000, 12000);
    const std::uint16_t orbitMotion = addMotion(scene, orbit);
    MotionDef rock;
    rock.parent = orbitMotion;
    rock.channels[kPosX] = constant(radius);
    rock.channels[kPosY] = constant(height);
    // Linear keys turn the rock a full 2π about x over 7000 + 900·i ms.
    rock.channels[kRotX].keys = {key(0.0f, 0, 3), key(2.0f * kPi, 7000 + 900 * i, 3)};
    rock.channels[kRotX].post = 4;
    layer->links.push_back({addMotion(scene, rock), static_cast<std::uint16_t>(1 + i)});
    m.skin = rigid(1 + i);
    std::uint32_t seed = static_cast<std::uint32_t>(i);
    // Built at the origin. Its place comes entirely from the rock and orbit motions through slot 1
    // + i.
    addRock(
        &m, size, 1,
        [seed](Vec3 u) {
          return 0.7f + 0.5f * valueNoise3(u * 2.0f + Vec3{seed * 2.3f, 0, 0});
        },
        true);
  }
  m.paint(0, [](const MeshVertex& v) {
    return shade({0.56f, 0.50f, 0.46f}, positionOf(v), normalOf(v));
  });
}

void buildMushrooms(SceneDef* scene, LayerDef* layer) {
  layer->name = "Mushrooms";
  layer->motion = kNoIndex;
  MeshBuilder& m = addMesh(layer, kMushroom);
  const auto& spots = mushroomPlacements();
  for (std::size_t i = 0; i < spots.size(); ++i) {
    const Placement& p = spots[i];
    Vec3 base = {p.x, groundHeight(p.x, p.z) - 0.005f, p.z};
    // They sprout one after another and sink away before the pass ends; outside their
    // keys they are reset to nothing.
    MotionDef grow = pivotedAt(base);
    // Mushroom 3, for example, starts at 5800 ms, is full size by 7100 ms, starts shrinking at
    // 31250 ms and is down to 0.05 by 32150 ms.
    const int born = 2500 + 1100 * static_cast<int>(i), gone = 30500 + 250 * static_cast<int>(i);
    EnvelopeDef scale;
    scale.keys = {hermiteKey(0.05f, born, 0, 0, 1), hermiteKey(1.0f, born + 1300, 0, 0, 1),
                  hermiteKey(1.0f, gone, 0, 0, 1), hermiteKey(0.05f, gone + 900, 0, 0, 1)};
    scale.pre = 0;
    scale.post = 0;
    grow.channels[kSclX] = scale;
    grow.channels[kSclY] = scale;
    grow.channels[kSclZ] = scale;
    layer->links.push_back({addMotion(scene, grow), static_cast<std::uint16_t>(1 + i)});
    m.skin = rigid(static_cast<int>(1 + i));
    Random random(static_cast<std::uint32_t>(500 + i));
    for (int k = 0; k < 3; ++k) {
      // k = 0 is the centred main mushroom. The other two sit 0.03 to 0.06 away at 50% to 75% of
      // its size.
      float a = random.range(0.0f, 2.0f * kPi), d = k == 0 ? 0.0f : random.range(0.03f, 0.06f);
      float s = p.size * (k == 0 ? 1.0f : random.range(0.5f, 0.75f));
      Vec3 at = base + Vec3{d * std::cos(a), 0, d * std::sin(a)};
      float stemHeight = 0.06f * s;
      std::uint32_t first = addCylinder(&m, 0.009f * s, 0.007f * s, stemHeight, 8);
      m.transform(first, translation(at));
      m.paint(first, [&](const MeshVertex& v) {
        return banded({0.95f, 0.92f, 0.86f}, positionOf(v), normalOf(v), 0.8f, 3);
      });
      first = addLathe(
          &m, 16, 5,
          [=](float t) { return 0.03f * s * std::sqrt(std::max(0.0f, 1.0f - t * t)) + 0.001f; },
          [=](float t) { return stemHeight + 0.022f * s * t; });
      m.transform(first, translation(at));
      const Vec3 cap = k % 2 ? Vec3{0.95f, 0.35f, 0.55f} : Vec3{0.55f, 0.45f, 1.0f};
      m.paint(first, [&](const MeshVertex& v) {
        Rgba c = banded(cap, positionOf(v), normalOf(v), 1.0f, 3);
        // The caps glow a little of their own.
        return Rgba{c.r + 0.25f * cap.x, c.g + 0.25f * cap.y, c.b + 0.25f * cap.z, 1.0f};
      });
    }
  }
}

}  // namespace

void buildNature(SceneDef* scene, std::uint16_t skyRig) {
  // The layer indices follow scene_parts.h. The call order fixes the motion indices each builder's
  // addMotion returns.
  buildTrees(scene, &scene->layers[5]);
  buildBoulders(&scene->layers[6]);
  buildPlants(&scene->layers[11]);
  buildSatellites(scene, &scene->layers[12], skyRig);
  buildBirds(scene, &scene->layers[13]);
  buildDebris(scene, &scene->layers[16]);
  buildMushrooms(scene, &scene->layers[17]);
}

}  // namespace content
