/*
 * Builds the animated and decorative layers of the scene into fixed layer slots: each builder
 * names its layer, registers motions with addMotion, pairs the returned motion indices with skin
 * slots in layer->links, and builds meshes whose vertices are bound to those slots with
 * rigid(slot). Moving parts are placed by motions whose pivot and constant position put the
 * rotation or bob at the right spot, while the mesh stays near its local origin. buildMagic runs
 * the builders in a fixed order because some feed others: the gyroscope's hover motion carries the
 * orb, and the lantern motions are reused by the glows. Sky-bound layers hang their motions under
 * the given skyRig motion, and buildHelpers fills the non-drawn helper layers with magenta marker
 * meshes.
 */
#include <cmath>

#include "tools/content/scene_parts.h"

namespace content {

namespace {

// Two keys running from angle 0 to 2π·turns at time period, e.g. spin(1.0f, 6000) reaches one full
// turn at 6000; a negative turns value spins the other way.
EnvelopeDef spin(float turns, int period, std::uint16_t shape = 3) {
  EnvelopeDef e;
  e.keys = {key(0.0f, 0, shape), key(2.0f * kPi * turns, period, shape)};
  e.post = 4;  // offset repeat: the turn goes on
  return e;
}

// Three crossed cards around a point, for glows.
void addGlowCards(MeshBuilder* m, Vec3 centre, float size) {
  // Three cards: k == 0 keeps the default frame, k == 1 turns about Y and k == 2 about X, both by
  // a quarter turn, so the cards stand mutually perpendicular around the centre.
  for (int k = 0; k < 3; ++k) {
    // The UVs are inset by 0.5/64 from each edge of the unit square rather than running from 0 to
    // 1.
    std::uint32_t first =
        addCard(m, size, size, 0.5f / 64.0f, 0.5f / 64.0f, 63.5f / 64.0f, 63.5f / 64.0f);
    Frame f = k == 0 ? Frame{} : (k == 1 ? rotationY(kPi / 2) : rotationX(kPi / 2));
    // The origin is set after the rotation is chosen, so each card is turned in place and then
    // moved to the centre.
    f.origin = centre;
    m->transform(first, f);
  }
}

// Returns the hover motion that the orb follows too.
std::uint16_t buildGyroscope(SceneDef* scene, LayerDef* layer) {
  // The layer itself follows the hover motion at slot 0, and the three rings ride in a gimbal
  // chain built on it.
  layer->name = "Gyroscope";
  MotionDef hover;
  // Bobs 0.06 above kHoverHeight and back over 3000, with the middle key at 1500.
  hover.channels[kPosY].keys = {tcbKey(kHoverHeight, 0, 0, 0, 0),
                                tcbKey(kHoverHeight + 0.06f, 1500, 0, 0, 0),
                                tcbKey(kHoverHeight, 3000, 0, 0, 0)};
  hover.channels[kPosY].post = 2;  // repeat
  const std::uint16_t hoverMotion = addMotion(scene, hover);
  layer->motion = hoverMotion;
  layer->slot = 0;

  // Each ring motion is parented to the previous one, so the inner Z spin happens inside the
  // middle X spin, which happens inside the outer Y spin; the periods of 6000, 4500 and 3200 keep
  // them from lining up.
  MotionDef outer;
  outer.parent = hoverMotion;
  outer.channels[kRotY] = spin(1.0f, 6000);
  const std::uint16_t outerMotion = addMotion(scene, outer);
  MotionDef middle;
  middle.parent = outerMotion;
  middle.channels[kRotX] = spin(1.0f, 4500);
  const std::uint16_t middleMotion = addMotion(scene, middle);
  MotionDef inner;
  inner.parent = middleMotion;
  inner.channels[kRotZ] = spin(-1.0f, 3200);
  const std::uint16_t innerMotion = addMotion(scene, inner);
  // Slots 1 to 3 here must match rigid(1 + r) below, which binds ring r to its motion.
  layer->links = {{outerMotion, 1}, {middleMotion, 2}, {innerMotion, 3}};

  MeshBuilder& m = addMesh(layer, kMetal);
  // Radii shrink from outer to inner so the nested rings, 0.016 thick, clear each other.
  const float radii[3] = {0.42f, 0.345f, 0.275f};
  const Frame planes[3] = {rotationZ(kPi / 2), rotationX(kPi / 2), Frame{}};
  for (int r = 0; r < 3; ++r) {
    m.skin = rigid(1 + r);
    std::uint32_t first = addTorus(&m, radii[r], 0.016f, 96, 10);
    for (int k = 0; k < 6; ++k) {
      // Six knobs 60 degrees apart, with each ring's set shifted by another 0.4 rad so the knobs
      // of neighbouring rings do not line up.
      float a = k * kPi / 3.0f + r * 0.4f;
      std::uint32_t knob = addSphere(&m, 0.028f, 10, 6);
      // Knobs go on the ring circle in the XZ plane, where y is 0.
      m.transform(knob, translation({radii[r] * std::cos(a), 0, radii[r] * std::sin(a)}));
    }
    // Called with the torus's first index only after its knobs are placed, so the plane rotation
    // is applied from that index on.
    m.transform(first, planes[r]);
  }
  // Light from the orb at the centre warms the rings' inner faces.
  m.paint(0, [](const MeshVertex& v) {
    Vec3 p = positionOf(v), n = normalOf(v);
    // Shading uses the position lifted by kHoverHeight, the height the hover motion holds the
    // layer at.
    Rgba c = shade({0.95f, 0.74f, 0.40f}, p + Vec3{0, kHoverHeight, 0}, n);
    // towards is the cosine between the normal and the direction to the local centre, clamped at
    // zero, so outer faces get no extra warmth and a face looking straight at the centre gets the
    // full (0.5, 0.35, 0.15) boost.
    float towards = std::max(0.0f, dot(n, normalize(-p)));
    return Rgba{c.r + 0.5f * towards, c.g + 0.35f * towards, c.b + 0.15f * towards, 1.0f};
  });
  return hoverMotion;
}

// Six crystals ride a shared carousel that turns once every 14000 in the negative direction; each
// has its own motion for placement, bobbing and spin.
void buildCrystals(SceneDef* scene, LayerDef* layer) {
  layer->name = "Crystals";
  layer->motion = kNoIndex;
  MotionDef carousel;
  carousel.channels[kRotY] = spin(-1.0f, 14000);
  const std::uint16_t carouselMotion = addMotion(scene, carousel);
  MeshBuilder& m = addMesh(layer, kCrystal);
  for (int i = 0; i < 6; ++i) {
    // The radius alternates between 0.56 and 0.62 with i % 2, and the height cycles 0.95, 1.13,
    // 1.31 with i % 3; for example, i == 3 gives a = π, r = 0.62 and y = 0.95.
    float a = i * kPi / 3.0f, r = 0.56f + 0.06f * (i % 2), y = 0.95f + 0.18f * (i % 3);
    MotionDef c;
    c.parent = carouselMotion;
    c.channels[kPosX] = constant(r * std::cos(a));
    c.channels[kPosZ] = constant(r * std::sin(a));
    // Each crystal bobs 0.09 with its own period, 1700 + 230·i, so the six stay out of step.
    c.channels[kPosY].keys = {hermiteKey(y, 0, 0, 0, 1),
                              hermiteKey(y + 0.09f, 1700 + 230 * i, 0, 0, 1)};
    c.channels[kPosY].post = 3;  // oscillate
    c.channels[kRotY] = spin(1.0f, 2600 + 400 * i);
    // Link slot 1 + i pairs with rigid(1 + i) below.
    layer->links.push_back({addMotion(scene, c), static_cast<std::uint16_t>(1 + i)});
    m.skin = rigid(1 + i);
    // A six-sided double point.
    const float w = 0.042f, h = 0.075f;
    // The upper point is 1.3 times as long as the lower: its tip is at 0.0975 and the lower tip at
    // -0.075.
    Vec3 top = {0, h * 1.3f, 0}, bottom = {0, -h, 0};
    for (int k = 0; k < 6; ++k) {
      float a0 = k * kPi / 3.0f, a1 = a0 + kPi / 3.0f;
      Vec3 p0 = {w * std::cos(a0), 0, w * std::sin(a0)},
           p1 = {w * std::cos(a1), 0, w * std::sin(a1)};
      // Two triangles per side, one to each tip, give 12 triangles per crystal, each with its own
      // three vertices so it shades flat.
      for (Vec3 tip : {top, bottom}) {
        Vec3 n = normalize(cross(p1 - p0, tip - p0));
        // p0 + p1 + tip is three times the face's centroid; a negative dot means the normal points
        // toward the crystal's centre, so it is flipped outward.
        if (dot(n, p0 + p1 + tip) < 0) n = -n;
        std::uint32_t i0 = m.addVertex(p0, n, 0, 0), i1 = m.addVertex(p1, n, 0, 0),
                      i2 = m.addVertex(tip, n, 0, 0);
        m.addTriangle(i0, i1, i2);
      }
    }
  }
  // Crystal vertices stay in local space, so position[1] is the height within a crystal: the blend
  // factor 0.5 - 6y gives cyan at the upper tip (0.0975 clamps to 0) and mostly violet at the
  // lower tip (0.95).
  m.paint(0, [](const MeshVertex& v) {
    Vec3 n = normalOf(v);
    // facet ranges from 0.7 to 1.15, depending on how far the face turns toward the fixed
    // direction.
    float facet = 0.7f + 0.45f * std::max(0.0f, dot(n, normalize({-0.5f, 0.6f, -0.6f})));
    Vec3 c = lerp(Vec3{0.35f, 0.95f, 1.0f}, Vec3{0.75f, 0.45f, 1.0f},
                  clampf(0.5f - v.position[1] * 6.0f, 0, 1));
    return rgba(c * facet);
  });
}

// Returns one motion index per lantern, in pillar order, which buildGlows reuses for the glow
// cards.
std::vector<std::uint16_t> buildLanterns(SceneDef* scene, LayerDef* layer) {
  layer->name = "Lanterns";
  layer->motion = kNoIndex;
  std::vector<std::uint16_t> motions;
  for (int i = 0; i < kPillarCount; ++i) {
    // This angle and hook formula is repeated in the three loops below and in buildGlows; all of
    // them must stay identical, or the meshes, glows and pivots drift apart.
    float a = i * 2.0f * kPi / kPillarCount + kFrontAngle;
    Vec3 hook = {kPillarRing * std::cos(a), kLintelBottom, kPillarRing * std::sin(a)};
    MotionDef m;
    // The pivot equals the constant position, so the pivot translation cancels out and rotations
    // swing the lantern about its hook.
    m.pivot = hook;
    m.channels[kPosX] = constant(hook.x);
    m.channels[kPosY] = constant(hook.y);
    m.channels[kPosZ] = constant(hook.z);
    // X swings between ±swingX over half, and Z over half·3/2, so the two axes drift out of phase;
    // for example, i == 2 gives half = 1410, swingX = 0.16 and a Z half-swing of 2115.
    const int half = 1150 + 130 * i;
    const float swingX = 0.10f + 0.03f * (i % 3), swingZ = 0.06f;
    // Key shape alternates between 2 and 1 from one lantern to the next.
    const std::uint16_t shape = i % 2 ? 2 : 1;
    m.channels[kRotX].keys = {hermiteKey(swingX, 0, 0, 0, shape),
                              hermiteKey(-swingX, half, 0, 0, shape)};
    m.channels[kRotX].post = 3;
    m.channels[kRotZ].keys = {hermiteKey(-swingZ, 0, 0, 0, shape),
                              hermiteKey(swingZ, half * 3 / 2, 0, 0, shape)};
    m.channels[kRotZ].post = 3;
    motions.push_back(addMotion(scene, m));
    layer->links.push_back({motions.back(), static_cast<std::uint16_t>(1 + i)});
  }
  MeshBuilder& paper = addMesh(layer, kLanternPaper);
  for (int i = 0; i < kPillarCount; ++i) {
    float a = i * 2.0f * kPi / kPillarCount + kFrontAngle;
    Vec3 hook = {kPillarRing * std::cos(a), kLintelBottom, kPillarRing * std::sin(a)};
    paper.skin = rigid(1 + i);
    // The radius bulges from 0.028 at the ends to 0.048 at t = 0.5 over a height of 0.085, and the
    // translation puts the paper from 0.2 to 0.115 below the hook.
    std::uint32_t first = addLathe(
        &paper, 14, 6, [](float t) { return 0.028f + 0.02f * std::sin(t * kPi); },
        [](float t) { return t * 0.085f; });
    paper.transform(first, translation(hook + Vec3{0, -0.2f, 0}));
  }
  paper.paint(0, [](const MeshVertex& v) {
    // cos(10π·v) runs five cycles over v from 0 to 1, giving five ribs that vary brightness
    // between 0.7 and 1.0.
    float ribs = 0.85f + 0.15f * std::cos(v.texCoord[1] * kPi * 10.0f);
    return rgba(Vec3{1.0f, 0.62f, 0.30f} * ribs);
  });
  MeshBuilder& frame = addMesh(layer, kMetal);
  for (int i = 0; i < kPillarCount; ++i) {
    float a = i * 2.0f * kPi / kPillarCount + kFrontAngle;
    Vec3 hook = {kPillarRing * std::cos(a), kLintelBottom, kPillarRing * std::sin(a)};
    frame.skin = rigid(1 + i);
    // The cord and the two caps sit at fixed drops below the hook: 0.058, 0.118 and 0.212.
    std::uint32_t cord = addBox(&frame, {0.002f, 0.058f, 0.002f});
    frame.transform(cord, translation(hook + Vec3{0, -0.058f, 0}));
    std::uint32_t capTop = addCylinder(&frame, 0.03f, 0.012f, 0.02f, 10);
    frame.transform(capTop, translation(hook + Vec3{0, -0.118f, 0}));
    std::uint32_t capBottom = addCylinder(&frame, 0.022f, 0.03f, 0.012f, 10);
    frame.transform(capBottom, translation(hook + Vec3{0, -0.212f, 0}));
  }
  bake(&frame, 0, {0.30f, 0.24f, 0.22f});
  return motions;
}

void buildBeacon(SceneDef* scene, LayerDef* layer) {
  layer->name = "Beacon";
  // The lens motion pivots at the base's x and z with y at 0, and its position puts it back there,
  // so it turns about the vertical axis through the beacon; no kPosY keys are set.
  const Vec3 base = beaconPosition();
  // The lens on top turns in steps of an eighth, one a beat.
  MotionDef lens;
  lens.pivot = {base.x, 0, base.z};
  lens.channels[kPosX] = constant(base.x);
  lens.channels[kPosZ] = constant(base.z);
  EnvelopeDef steps;
  // Nine keys, from 0 to a full turn at 8·612, one eighth of a turn apart; post = 4 carries the
  // turning on past the last key.
  for (int k = 0; k <= 8; ++k) steps.keys.push_back(key(k * kPi / 4.0f, k * 612, 4));
  steps.post = 4;
  lens.channels[kRotY] = steps;
  layer->motion = kNoIndex;
  // Slot 1 matches lensMesh.skin = rigid(1) below; the stone mesh takes no skin.
  layer->links = {{addMotion(scene, lens), 1}};

  MeshBuilder& stone = addMesh(layer, kMarble);
  // A four-sided lathe is a square pillar tapering from 0.085 to 0.05 over a height of 0.52; the
  // quarter-π Y turn sets its faces square to the axes.
  std::uint32_t first = addLathe(
      &stone, 4, 1, [](float t) { return lerpf(0.085f, 0.05f, t); },
      [](float t) { return t * 0.52f; }, 1.0f, 2.0f);
  stone.transform(first, then(rotationY(kPi / 4), translation(base + Vec3{0, -0.02f, 0})));
  // A second, untapered square, 0.04 tall, forms the plinth under the pillar.
  first = addLathe(
      &stone, 4, 1, [](float t) { return lerpf(0.095f, 0.095f, t); },
      [](float t) { return t * 0.04f; });
  stone.transform(first, then(rotationY(kPi / 4), translation(base + Vec3{0, -0.02f, 0})));
  bake(&stone, 0, {0.82f, 0.78f, 0.74f});

  MeshBuilder& lensMesh = addMesh(layer, kCrystal);
  lensMesh.skin = rigid(1);
  for (int fin = 0; fin < 4; ++fin) {
    std::uint32_t f = addBox(&lensMesh, {0.055f, 0.03f, 0.006f});
    // then applies its first argument first: each fin is pushed 0.035 out along X, turned by its
    // quarter turn about Y, and then lifted to the lens height of 0.56 above the base.
    lensMesh.transform(f,
                       then(translation({0.035f, 0, 0}),
                            then(rotationY(fin * kPi / 2), translation(base + Vec3{0, 0.56f, 0}))));
  }
  std::uint32_t core = addRock(
      &lensMesh, 0.04f, 1, [](Vec3) { return 1.0f; }, true);
  lensMesh.transform(core, translation(base + Vec3{0, 0.56f, 0}));
  lensMesh.paint(0, [](const MeshVertex& v) {
    // Brightness runs from 0.75 to 1.05 with the upward component of the normal.
    float facet = 0.75f + 0.3f * std::max(0.0f, v.normal[1]);
    return rgba(Vec3{1.0f, 0.78f, 0.42f} * facet);
  });
}

void buildDock(LayerDef* layer) {
  layer->name = "Dock";
  layer->motion = kNoIndex;
  MeshBuilder& m = addMesh(layer, kWood);
  // A jetty from the pond's stage-side shore towards its middle.
  Vec3 toPond = normalize(Vec3{kPondX, 0, kPondZ});
  Vec3 across = {-toPond.z, 0, toPond.x};
  // start is on the pond edge nearest the origin, 0.06 beyond the pond radius.
  Vec3 start = Vec3{kPondX, 0, kPondZ} - toPond * (kPondRadius + 0.06f);
  // turn is toPond's heading measured from +Z, used to yaw each plank.
  float turn = std::atan2(toPond.x, toPond.z);
  for (int p = 0; p < 5; ++p) {
    // Five planks step 0.055 along toPond, starting 0.03 past start: 0.03, 0.085, 0.14, 0.195,
    // 0.25.
    Vec3 at = start + toPond * (0.055f * p + 0.03f);
    std::uint32_t plank = addBox(&m, {0.075f, 0.008f, 0.022f}, 0.5f);
    m.transform(plank, then(rotationY(turn), translation(at + Vec3{0, 0.006f, 0})));
  }
  for (int side = -1; side <= 1; side += 2) {
    for (int k = 0; k < 2; ++k) {
      // Two posts on each side, at 0.1 and 0.23 along the jetty and 0.07 to either side, sunk 0.07
      // below the deck.
      Vec3 at = start + toPond * (0.1f + 0.13f * k) + across * (0.07f * side);
      std::uint32_t post = addCylinder(&m, 0.011f, 0.01f, 0.09f, 8);
      m.transform(post, translation(at + Vec3{0, -0.07f, 0}));
    }
  }
  bake(&m, 0, {0.62f, 0.46f, 0.34f});
}

void buildComets(SceneDef* scene, LayerDef* layer, std::uint16_t skyRig) {
  layer->name = "Comets";
  layer->motion = kNoIndex;
  MeshBuilder& m = addMesh(layer, kComet);
  struct Pass {
    int start, end;
    Vec3 from, to;
  };
  // The two flights run from 8500 to 11800 and from 22000 to 24600, in the sky rig's space.
  const Pass passes[2] = {{8500, 11800, {-3.0f, 2.35f, 3.6f}, {2.4f, 1.55f, 3.3f}},
                          {22000, 24600, {2.8f, 2.5f, 3.2f}, {-1.6f, 1.75f, 3.6f}}};
  for (int i = 0; i < 2; ++i) {
    const Pass& p = passes[i];
    MotionDef c;
    c.parent = skyRig;
    const float from[3] = {p.from.x, p.from.y, p.from.z}, to[3] = {p.to.x, p.to.y, p.to.z};
    // Channels 0, 1 and 2 are taken as the X, Y and Z positions, keyed from p.from at p.start to
    // p.to at p.end.
    for (int k = 0; k < 3; ++k)
      c.channels[k].keys = {key(from[k], p.start, 3), key(to[k], p.end, 3)};
    // Outside its flight the comet is reset to nothing.
    EnvelopeDef shown;
    shown.keys = {key(1.0f, p.start, 3), key(1.0f, p.end, 3)};
    shown.pre = 0;
    shown.post = 0;
    // The same shown envelope drives all three scale axes, so the head and tail vanish together.
    c.channels[kSclX] = shown;
    c.channels[kSclY] = shown;
    c.channels[kSclZ] = shown;
    layer->links.push_back({addMotion(scene, c), static_cast<std::uint16_t>(1 + i)});
    m.skin = rigid(1 + i);
    // back points opposite the direction of travel, so the tail trails the head.
    Vec3 back = normalize(p.from - p.to);
    std::uint32_t head = addRock(
        &m, 0.035f, 1, [](Vec3) { return 1.0f; }, true);
    // Only the head is painted here; the tail vertices added next carry their own colours.
    m.paint(head, [](const MeshVertex&) { return Rgba{1.0f, 0.95f, 0.85f, 1.0f}; });
    // The tail: a fan of thin cards behind the head.
    for (int k = 0; k < 3; ++k) {
      std::uint32_t tail = m.vertexCount();
      // side is perpendicular to both back and Z, with length 0.03; the three cards are spread
      // along side, along Z, and halfway between them.
      Vec3 side = normalize(cross(back, Vec3{0, 0, 1})) * 0.03f;
      Vec3 twist = k == 0
                       ? side
                       : (k == 1 ? Vec3{0, 0, 0.03f} : normalize(side + Vec3{0, 0, 0.03f}) * 0.03f);
      m.addVertex(twist, {0, 0, -1}, 0, 0, Rgba{1.0f, 0.8f, 0.6f, 1.0f});
      m.addVertex(-twist, {0, 0, -1}, 0, 0, Rgba{1.0f, 0.8f, 0.6f, 1.0f});
      // The tip, 0.9 behind the head, is black, so each card fades from a warm base to nothing.
      m.addVertex(back * 0.9f, {0, 0, -1}, 0, 0, Rgba{0.0f, 0.0f, 0.0f, 1.0f});
      m.addTriangle(tail, tail + 1, tail + 2);
    }
  }
}

// The layer follows the sway motion at slot 0; both curtains share it.
void buildAurora(SceneDef* scene, LayerDef* layer, std::uint16_t skyRig) {
  layer->name = "Aurora";
  MotionDef sway;
  sway.parent = skyRig;
  // Sways ±0.08 about Y over 7000, while the Y scale repeats 1, 1.12, 0.94, 1 over 8000.
  sway.channels[kRotY].keys = {hermiteKey(-0.08f, 0, 0, 0, 2), hermiteKey(0.08f, 7000, 0, 0, 2)};
  sway.channels[kRotY].post = 3;
  sway.channels[kSclY].keys = {tcbKey(1.0f, 0, 0, 0, 0), tcbKey(1.12f, 2500, 0, 0, 0),
                               tcbKey(0.94f, 5200, 0, 0, 0), tcbKey(1.0f, 8000, 0, 0, 0)};
  sway.channels[kSclY].post = 2;
  // Pivot and position are both at y = 0.3, the curtains' base height, so the Y scale stretches
  // them upward from their base rather than from the origin.
  sway.pivot = {0, 0.3f, 0};
  sway.channels[kPosY] = constant(0.3f);
  layer->motion = addMotion(scene, sway);
  layer->slot = 0;
  MeshBuilder& m = addMesh(layer, kAurora);
  for (int curtain = 0; curtain < 2; ++curtain) {
    // The second curtain lies 0.25 further out, spans 0.8 of the first curtain's arc, and is
    // raised by 0.15.
    const float radius = 4.1f + 0.25f * curtain, spread = 1.0f - 0.2f * curtain;
    std::uint32_t first = addGrid(
        &m, GridLayout{64, 8, false, 1.0f, 1.0f},
        [=](float s, float t) {
          // The angle is centred on π/2, which is +Z, and covers ±spread radians; for the first
          // curtain, s from 0 to 1 runs from π/2 - 1 to π/2 + 1.
          float a = kPi / 2 + (s - 0.5f) * 2.0f * spread;
          float r = radius + 0.25f * std::sin(s * 13.0f + curtain * 2.0f);
          // Height climbs from 0.3 to 2.0 with t, plus a wave of ±0.2 along s.
          float y = 0.3f + 1.7f * t + 0.2f * std::sin(s * 7.0f + curtain) + 0.15f * curtain;
          return Vec3{r * std::cos(a), y, r * std::sin(a)};
        },
        [](Vec3 p) { return -p; });
    m.paint(first, [=](const MeshVertex& v) {
      float s = v.texCoord[0], t = v.texCoord[1];
      // edge fades to 0 within 0.2 of either side; fall fades in over t from 0 to 0.15 and then
      // dies off as (1 - t)^1.6, e.g. fall ≈ 0.33 at t = 0.5.
      float edge = smoothstep(0.0f, 0.2f, s) * smoothstep(1.0f, 0.8f, s);
      float fall = smoothstep(0.0f, 0.15f, t) * std::pow(1.0f - t, 1.6f);
      // Fine vertical rays vary from 0.2 to 1.0, and curtain·3 shifts the rays of each curtain.
      float rays = 0.6f + 0.4f * std::sin(s * 90.0f + curtain * 3.0f);
      Vec3 c = lerp(Vec3{0.10f, 0.60f, 0.38f}, Vec3{0.42f, 0.12f, 0.50f}, t);
      return rgba(c * (edge * fall * rays * 1.8f));
    });
  }
}

void buildWisps(SceneDef* scene, LayerDef* layer, std::uint16_t skyRig) {
  layer->name = "Cloud wisps";
  layer->motion = kNoIndex;
  MeshBuilder& m = addMesh(layer, kWisps);
  // The fixed seed makes the wisp layout repeat from one build to the next; each range call
  // consumes the next value, so reordering or adding calls reshuffles every wisp after that point.
  Random random(12u);
  for (int i = 0; i < 6; ++i) {
    MotionDef drift;
    drift.parent = skyRig;
    // Base x steps by 0.95 from -2.4, to 2.35 for i == 5, with up to ±0.2 of jitter.
    float x = -2.4f + i * 0.95f + random.range(-0.2f, 0.2f);
    drift.channels[kPosX].keys = {tcbKey(x, 0, 0, 0, 0), tcbKey(x + 0.45f, 20000, 0, 0, 0)};
    drift.channels[kPosX].pre = 5;
    drift.channels[kPosX].post = 5;  // linear: drifting on at the same speed
    // The wisps sit 1.75 to 2.2 below the sky rig origin, between 0.6 and 2.3 out in Z.
    drift.channels[kPosY] = constant(random.range(-2.2f, -1.75f));
    drift.channels[kPosZ] = constant(random.range(0.6f, 2.3f));
    layer->links.push_back({addMotion(scene, drift), static_cast<std::uint16_t>(1 + i)});
    m.skin = rigid(1 + i);
    for (int puff = 0; puff < 3; ++puff) {
      std::uint32_t first = addSphere(&m, 1.0f, 16, 6);
      // Braced initialisers evaluate left to right, so the draw order of these random values is
      // fixed.
      Vec3 size = {random.range(0.5f, 0.8f), random.range(0.08f, 0.13f),
                   random.range(0.22f, 0.35f)};
      // A unit sphere is flattened to the random size first and then offset, with each puff 0.03
      // above the one before.
      m.transform(first, then(scaling(size), translation({random.range(-0.4f, 0.4f), puff * 0.03f,
                                                          random.range(-0.15f, 0.15f)})));
    }
  }
  // Darkest where the wisps face up; their rims fade to nothing.
  m.paint(0, [](const MeshVertex& v) {
    // Colour scales with top, which is 0 for normals with y at or below -0.2 and full at 0.8 and
    // above.
    float top = smoothstep(-0.2f, 0.8f, v.normal[1]);
    return rgba(Vec3{0.34f, 0.30f, 0.16f} * top);
  });
}

void buildBeam(SceneDef* scene, LayerDef* layer) {
  layer->name = "Light beam";
  MotionDef turn;
  // One turn every 9000, while open widens X and Z together.
  turn.channels[kRotY] = spin(1.0f, 9000);
  // The beam opens out early in the pass and holds, narrow before and wide after.
  EnvelopeDef open;
  open.keys = {hermiteKey(0.45f, 1500, 0, 0, 1), hermiteKey(1.0f, 5500, 0, 0, 1)};
  open.pre = 1;
  open.post = 1;
  turn.channels[kSclX] = open;
  turn.channels[kSclZ] = open;
  layer->motion = addMotion(scene, turn);
  layer->slot = 0;
  MeshBuilder& m = addMesh(layer, kBeam);
  // The beam is a cone from just above the stage top to 0.17 below the hover height, with radius
  // 0.52 at the bottom and 0.05 at the top.
  const float top = kHoverHeight - 0.17f, bottom = kStageTop + 0.01f;
  addLathe(
      &m, 48, 6, [](float t) { return lerpf(0.52f, 0.05f, t); },
      [=](float t) { return lerpf(bottom, top, t); });
  m.paint(0, [](const MeshVertex& v) {
    // u·48 is rounded to a column, and % 48 folds u = 1 onto column 0 so the seam matches; the +3
    // offsets the hash input. For example, u = 0.5 gives column 24 and hash01(27).
    float column = hash01(static_cast<std::uint32_t>(v.texCoord[0] * 48.0f + 0.5f) % 48u + 3u);
    float rays = 0.35f + 0.65f * column;
    float rise = smoothstep(0.0f, 1.0f, v.texCoord[1]);
    // Brightness climbs from 0.18 where texCoord[1] is 0 to full where it is 1, multiplied by a
    // per-column ray strength between 0.35 and 1.
    return rgba(Vec3{0.55f, 0.42f, 0.22f} * (rays * (0.18f + 0.82f * rise)));
  });
}

void buildOrb(SceneDef* scene, std::uint16_t hoverMotion) {
  LayerDef& base = scene->layers[kMorphBaseLayer];
  LayerDef& target = scene->layers[kMorphTargetLayer];
  // Layer 32 is the spare target; countScene leaves it out of the drawn totals.
  LayerDef& spare = scene->layers[32];
  base.name = "Orb";
  target.name = "Orb, blooming";
  spare.name = "Orb, cube (spare target)";
  MotionDef orb;
  // The orb rides the gyroscope's hover motion, so the two bob together.
  orb.parent = hoverMotion;
  EnvelopeDef turn;
  // Turns 2.4 rad between 3000 and 9000; pre and post of 5 keep that rate going before and after,
  // over a constant 0.35 tilt about X.
  turn.keys = {tcbKey(0.0f, 3000, 0, 0, 0), tcbKey(2.4f, 9000, 0, 0, 0)};
  turn.pre = 5;
  turn.post = 5;
  orb.channels[kRotY] = turn;
  orb.channels[kRotX] = constant(0.35f);
  base.motion = addMotion(scene, orb);
  base.slot = 1;
  target.motion = kNoIndex;
  spare.motion = kNoIndex;

  // The same grid three times: a sphere, a spiky bloom and a rounded cube, so each target
  // matches the base vertex for vertex.
  const float radius = 0.15f;
  const Vec3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  // theta is longitude from s and phi is colatitude from t, so t = 0 is the +Y pole.
  auto sphereDir = [](float s, float t) {
    float theta = s * 2.0f * kPi, phi = t * kPi;
    return Vec3{std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
  };
  // All three layers use the same 64×40 grid, with each vertex pushed out along its direction by
  // radius·shape(direction); the normal function returns the position itself.
  auto build = [&](LayerDef* layer, const std::function<float(Vec3)>& shape) {
    MeshBuilder& m = addMesh(layer, kOrb);
    m.skin = rigid(1);
    addGrid(
        &m, GridLayout{64, 40, true, 1.0f, 1.0f},
        [&](float s, float t) { return sphereDir(s, t) * (radius * shape(sphereDir(s, t))); },
        [](Vec3 p) { return p; });
    return &m;
  };
  MeshBuilder* sphere = build(&base, [](Vec3) { return 1.0f; });
  build(&target, [&](Vec3 d) {
    float spike = 0.0f;
    for (int k = 0; k < 6; ++k)
      spike = std::max(spike, dot(d, normalize(axes[k] + Vec3{0.3f, 0.2f * k, 0.1f})));
    // Eight lobes around Y add up to 0.15.
    float petals = 0.5f + 0.5f * std::cos(8.0f * std::atan2(d.z, d.x));
    return 1.0f + 0.9f * std::pow(std::max(0.0f, spike), 8.0f) + 0.15f * petals;
  });
  build(&spare, [](Vec3 d) {
    // Dividing by the largest absolute component puts every point where that component is
    // 0.85·radius: 0.85 along an axis and about 1.47 along a diagonal.
    float m = std::max(std::fabs(d.x), std::max(std::fabs(d.y), std::fabs(d.z)));
    return 0.85f / m;
  });
  sphere->paint(0, [](const MeshVertex& v) {
    Vec3 n = normalOf(v);
    float core = 0.5f + 0.5f * dot(n, normalize({-0.4f, 0.5f, -0.7f}));
    // sin(90·y) repeats about every 0.07 in height, giving a few bands across the 0.3-tall sphere.
    float bands = 0.5f + 0.5f * std::sin(v.position[1] * 90.0f);
    Vec3 c = lerp(Vec3{0.95f, 0.35f, 0.55f}, Vec3{1.0f, 0.88f, 0.55f}, core);
    return rgba(c * (0.85f + 0.15f * bands));
  });
  // The targets' vertex colours are all set to 1, so only the base's colours vary.
  for (LayerDef* layer : {&target, &spare}) {
    for (MeshVertex& v : layer->meshes[0].mesh.vertices) {
      for (int k = 0; k < 4; ++k) v.color[k] = 1.0f;
    }
  }
}

void buildGlows(SceneDef* scene, LayerDef* layer, const std::vector<std::uint16_t>& lanterns) {
  layer->name = "Fireflies and glows";
  layer->motion = kNoIndex;
  MeshBuilder& m = addMesh(layer, kGlow);
  // Lantern i's glow reuses its motion and slot 1 + i, and its centre uses the lantern angle
  // formula; 0.16 below the lintel falls inside the paper body, which spans 0.115 to 0.2 below the
  // hook.
  for (std::size_t i = 0; i < lanterns.size(); ++i) {
    float a = static_cast<float>(i) * 2.0f * kPi / kPillarCount + kFrontAngle;
    Vec3 centre = {kPillarRing * std::cos(a), kLintelBottom - 0.16f, kPillarRing * std::sin(a)};
    layer->links.push_back({lanterns[i], static_cast<std::uint16_t>(1 + i)});
    m.skin = rigid(static_cast<int>(1 + i));
    // first is taken before the cards are added, so paint starts at this lantern's cards.
    std::uint32_t first = m.vertexCount();
    addGlowCards(&m, centre, 0.085f);
    m.paint(first, [](const MeshVertex&) { return Rgba{1.0f, 0.7f, 0.35f, 0.9f}; });
  }
  // Swarms of fireflies wandering round the trees.
  Random random(88u);
  const auto& trees = treePlacements();
  for (int swarm = 0; swarm < 6; ++swarm) {
    // Swarms cycle through the tree placements, which must not be empty.
    const Placement& t = trees[static_cast<std::size_t>(swarm) % trees.size()];
    MotionDef wander;
    const int period = 7000 + 1300 * swarm;
    for (int c = 0; c < 3; ++c) {
      EnvelopeDef e;
      // The centre is the tree's x and z, with y 0.35 above the ground there; the reach is ±0.35
      // across and ±0.12 up and down.
      float centre = c == 0 ? t.x : (c == 1 ? groundHeight(t.x, t.z) + 0.35f : t.z);
      float reach = c == 1 ? 0.12f : 0.35f;
      for (int k = 0; k <= 4; ++k) {
        // The fifth key copies the first, so the repeating loop closes without a jump; for swarm 0
        // the keys fall at 0, 1750, 3500, 5250 and 7000.
        float value = k == 4 ? e.keys[0].value : centre + random.range(-reach, reach);
        e.keys.push_back(tcbKey(value, period * k / 4, 0, 0, 0));
      }
      e.post = 2;
      wander.channels[c] = e;
    }
    // Swarm slots come after the lantern slots: with n lanterns, the swarms use n + 1 through n +
    // 6.
    const int slot = 1 + static_cast<int>(lanterns.size()) + swarm;
    layer->links.push_back({addMotion(scene, wander), static_cast<std::uint16_t>(slot)});
    m.skin = rigid(slot);
    // Eight fireflies per swarm, each scattered up to 0.3 from the swarm's centre, with its own
    // brightness between 0.6 and 1.
    for (int f = 0; f < 8; ++f) {
      std::uint32_t first = addRock(
          &m, 0.011f, 0, [](Vec3) { return 1.0f; }, true);
      m.transform(first, translation({random.range(-0.3f, 0.3f), random.range(-0.15f, 0.2f),
                                      random.range(-0.3f, 0.3f)}));
      float bright = random.range(0.6f, 1.0f);
      m.paint(first, [=](const MeshVertex&) {
        return Rgba{0.85f * bright, 1.0f * bright, 0.45f * bright, 1.0f};
      });
    }
  }
}

}  // namespace

// The layer numbers are fixed; the gyroscope must run before the orb, which takes its hover
// motion, and the lanterns before the glows, which take their motions.
void buildMagic(SceneDef* scene, std::uint16_t skyRig) {
  const std::uint16_t hover = buildGyroscope(scene, &scene->layers[7]);
  buildCrystals(scene, &scene->layers[8]);
  std::vector<std::uint16_t> lanterns = buildLanterns(scene, &scene->layers[9]);
  buildBeacon(scene, &scene->layers[14]);
  buildDock(&scene->layers[15]);
  buildComets(scene, &scene->layers[18], skyRig);
  buildAurora(scene, &scene->layers[20], skyRig);
  buildWisps(scene, &scene->layers[21], skyRig);
  buildBeam(scene, &scene->layers[29]);
  buildOrb(scene, hover);
  buildGlows(scene, &scene->layers[33], lanterns);
}

void buildHelpers(SceneDef* scene) {
  // Kept for tools that read the file; the frame loop never draws these layers.
  struct Helper {
    int layer;
    const char* name;
    Vec3 at;
  };
  // Layers 23, 26, 27 and 28 are also in countScene's undrawn list.
  const Helper helpers[] = {{23, "Edge shell", {0, 0.5f, 0}},
                            {26, "Sun", {-2.2f, 1.7f, 2.9f}},
                            {27, "Fill light", {1.5f, 2.5f, -1.5f}},
                            {28, "Island proxy", {0, 0, 0}}};
  for (const Helper& h : helpers) {
    LayerDef& layer = scene->layers[h.layer];
    layer.name = h.name;
    layer.motion = kNoIndex;
    MeshBuilder& m = addMesh(&layer, kHelper);
    // The island proxy gets a 2.3-radius disc with 24 segments; the others get a small marker rock
    // at their position.
    if (h.layer == 28) {
      addDisc(&m, 2.3f, 24);
    } else {
      std::uint32_t first = addRock(
          &m, 0.1f, 0, [](Vec3) { return 1.0f; }, true);
      m.transform(first, translation(h.at));
    }
    m.paint(0, [](const MeshVertex&) { return Rgba{1.0f, 0.0f, 1.0f, 1.0f}; });
  }
}

}  // namespace content
