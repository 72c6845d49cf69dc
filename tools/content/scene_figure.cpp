/*
 * Builds the animated dancer on the stage and the two wind-blown banners as scene layers.
 * buildFigure adds one placement motion, then one motion per bone in kBones order. Each bone
 * motion is parented to the placement or to a bone motion made before it. The dance then replaces
 * channels on those same motions with envelopes sampled from beat-driven functions. Vertices bind
 * to bones through slots numbered 1 + bone index, the same numbers the layer links pair with the
 * bone motions: body parts blend up to four bones by distance, while trim parts follow one bone
 * rigidly. buildBanners chains four motions per banner and skins each cloth across them with
 * Gaussian weights.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "tools/content/scene_parts.h"

namespace content {

namespace {

// 98 beats a minute, about 1.633 beats a second; every dance curve and the placement's spin are
// timed from it through beatOf.
constexpr float kBeatsPerSecond = 98.0f / 60.0f;

// Indexes kBones and the per-bone arrays in buildFigure; a bone's skin slot is 1 plus its value
// here.
enum Bone {
  kPelvis,
  kSpine,
  kChest,
  kHead,
  kUpperArmL,
  kForeArmL,
  kUpperArmR,
  kForeArmR,
  kThighL,
  kShinL,
  kThighR,
  kShinR,
  kBoneCount
};

struct BoneShape {
  const char* name;
  int parent;  // -1: the figure's placement
  Vec3 head;   // the joint it turns about, in figure space (feet at y = 0, facing -z)
  // The bone's far end: with head it gives the bone's direction and length, and the segment
  // skinFor measures to.
  Vec3 tail;
  bool pivoted;  // placed by a pivot (no inverse rest matrix) rather than by an offset
};

// Each parent index comes before its child, which buildFigure needs because it reads
// motionOf[parent] while filling motionOf in this order.
constexpr BoneShape kBones[kBoneCount] = {
    {"pelvis", -1, {0, 0.40f, 0}, {0, 0.35f, 0}, false},
    {"spine", kPelvis, {0, 0.40f, 0}, {0, 0.53f, 0}, false},
    {"chest", kSpine, {0, 0.53f, 0}, {0, 0.645f, 0}, false},
    {"head", kChest, {0, 0.645f, 0}, {0, 0.80f, 0}, false},
    {"upper arm L", kChest, {-0.10f, 0.625f, 0}, {-0.125f, 0.49f, 0}, true},
    {"fore arm L", kUpperArmL, {-0.125f, 0.49f, 0}, {-0.14f, 0.355f, -0.01f}, true},
    {"upper arm R", kChest, {0.10f, 0.625f, 0}, {0.125f, 0.49f, 0}, true},
    {"fore arm R", kUpperArmR, {0.125f, 0.49f, 0}, {0.14f, 0.355f, -0.01f}, true},
    {"thigh L", kPelvis, {-0.055f, 0.39f, 0}, {-0.06f, 0.215f, -0.005f}, false},
    {"shin L", kThighL, {-0.06f, 0.215f, -0.005f}, {-0.06f, 0.045f, 0}, false},
    {"thigh R", kPelvis, {0.055f, 0.39f, 0}, {0.06f, 0.215f, -0.005f}, false},
    {"shin R", kThighR, {0.06f, 0.215f, -0.005f}, {0.06f, 0.045f, 0}, false},
};

// The projection parameter is clamped to 0..1, so points past either end measure to that end. For
// p = (1, 1, 0), a at the origin and b = (2, 0, 0): t = 0.5, nearest point (1, 0, 0), distance 1.
float segmentDistance(Vec3 p, Vec3 a, Vec3 b) {
  Vec3 ab = b - a;
  float t = clampf(dot(p - a, ab) / dot(ab, ab), 0.0f, 1.0f);
  return length(p - (a + ab * t));
}

// One influence candidate of a body part: a bone, measured to its segment or (for a
// parent whose region should blend only at the joint) to the joint point.
struct Influence {
  int bone;
  // When set, the distance is to the bone's head plus 0.02, so this bone wins only right at its
  // joint.
  bool atJoint;
};

// Up to four bones, weighted by how much nearer than the others each is.
Skin skinFor(Vec3 p, const std::vector<Influence>& influences) {
  std::vector<std::pair<float, int>> candidates;
  for (const Influence& inf : influences) {
    const BoneShape& b = kBones[inf.bone];
    float d = inf.atJoint ? length(p - b.head) + 0.02f : segmentDistance(p, b.head, b.tail);
    candidates.push_back({d, inf.bone});
  }
  // Pairs order by distance, then by bone index, so candidates[0] is the nearest and the reference
  // every weight is measured from.
  std::sort(candidates.begin(), candidates.end());
  const int count = static_cast<int>(candidates.size());
  Skin skin;
  float total = 0.0f;
  const int used = std::min(count, 4);
  for (int i = 0; i < used; ++i) {
    // The nearest gets 1, and each other gets exp(−excess / 0.014), so a bone 0.014 farther gets
    // about 0.37. Distances 0.010 and 0.024 normalise to about 0.73 and 0.27.
    float w = std::exp(-(candidates[i].first - candidates[0].first) / 0.014f);
    skin.slots[i] = static_cast<float>(1 + candidates[i].second);
    skin.weights[i] = w;
    total += w;
  }
  for (int i = 0; i < 4; ++i) {
    skin.weights[i] = i < used ? skin.weights[i] / total : 0.0f;
    // Weights this small would only cost the shader; slot 0 carries nothing then.
    if (skin.weights[i] < 0.004f) {
      skin.weights[i] = 0.0f;
      skin.slots[i] = 0.0f;
    }
  }
  // With at least one influence, the nearest bone keeps at least 1/4 after the first pass, above
  // the cutoff, so this sum stays positive; dividing again restores a total of 1 after pruning.
  float sum = skin.weights[0] + skin.weights[1] + skin.weights[2] + skin.weights[3];
  for (float& w : skin.weights) w /= sum;
  return skin;
}

// A capsule-like limb from a to b.
std::uint32_t addLimb(MeshBuilder* m, Vec3 a, Vec3 b, float ra, float rb) {
  float len = length(b - a);
  std::uint32_t first = addLathe(
      m, 16, 10,
      [=](float t) {
        // Rounded at both ends.
        float end = std::min(t, 1.0f - t) * len;
        float r = lerpf(ra, rb, t);
        // Within r of either end the radius follows a circle of radius r, so the tips close to
        // zero; elsewhere cap is 1. With r = 0.027 and end = 0.0135, cap = sqrt(1 − 0.25) ≈ 0.87.
        float cap = std::sqrt(std::max(0.0f, 1.0f - std::pow(std::max(0.0f, r - end) / r, 2.0f)));
        return r * std::max(cap, 0.0f);
      },
      [=](float t) { return t * len; });
  // The lathe is built along its local y from 0 to len; this frame, taken from the b-to-a
  // direction with its origin at b, sets it on the line between the two points.
  Frame f = alignY(normalize(a - b));
  f.origin = b;
  m->transform(first, f);
  return first;
}

std::uint32_t addBlob(MeshBuilder* m, Vec3 centre, Vec3 radii, int segments, int rings) {
  // The unit sphere is scaled by radii and then moved, so the ellipsoid's radii are taken about
  // centre.
  std::uint32_t first = addSphere(m, 1.0f, segments, rings);
  m->transform(first, then(scaling(radii), translation(centre)));
  return first;
}

// Cel bands of the baked light: three steps, as the toon ramp would make them.
Rgba celShade(Vec3 albedo, const MeshVertex& v) {
  Vec3 light = bakedLight(positionOf(v), normalOf(v));
  float level = (light.x + light.y + light.z) / 3.0f;
  // The mean light picks the band: below 0.42 it gives 0.55, below 0.75 it gives 0.82, otherwise
  // 1.05. A level of 0.6 gives 0.82.
  float band = level < 0.42f ? 0.55f : (level < 0.75f ? 0.82f : 1.05f);
  // Scaling the unit direction by √3 turns white light back into (1, 1, 1), so only the light's
  // hue tints the albedo, at 35%.
  Vec3 tint = normalize(light) * 1.7320508f;
  return rgba(mul(albedo, lerp(Vec3{1, 1, 1}, tint, 0.35f)) * band);
}

// The dance, in beats: four routines of two bars each, blended over a beat.
float routineWeight(float beat, int routine) {
  // Each routine lasts one phrase of eight beats, and the four cycle in order. into counts beats
  // into the phrase, and the blend from the previous routine runs over its first beat. At beat
  // 16.5 the phrase is 2 and into is 0.5, so routines 2 and 1 weigh 0.5 each; the weights always
  // sum to 1.
  float phrase = beat / 8.0f;
  int current = static_cast<int>(std::floor(phrase)) % 4;
  float into = (phrase - std::floor(phrase)) * 8.0f;
  int previous = (current + 3) % 4;
  float blend = smoothstep(0.0f, 1.0f, into);
  // The first phrase has nothing to blend from, so routine 0 holds fully. At beat 8 the blend is
  // still 0 and routine 0 still holds, so there is no jump.
  if (beat < 8.0f) return routine == 0 ? 1.0f : 0.0f;
  return (routine == current ? blend : 0.0f) + (routine == previous ? 1.0f - blend : 0.0f);
}

float beatOf(float seconds) { return seconds * kBeatsPerSecond; }

struct ArmPose {
  // Radians: the pitches drive kRotX and the rolls drive kRotZ of the upper-arm and forearm bones.
  float upperPitch, upperRoll, forePitch, foreRoll;
};

// The left arm; the right one mirrors the rolls and runs half a beat behind in some.
ArmPose armPose(float beat, bool right) {
  float side = right ? 1.0f : -1.0f;
  // One π per beat, so sin(step) completes a cycle every two beats, and the right pump's π/2
  // offset is half a beat.
  float step = kPi * beat;
  ArmPose sway = {0.45f * std::sin(step) * (right ? -1.0f : 1.0f), side * 0.18f,
                  0.55f + 0.25f * std::sin(step + 0.6f), 0.0f};
  ArmPose up = {0.15f, side * (2.55f + 0.2f * std::sin(2.0f * step)), 0.1f,
                side * (0.45f + 0.45f * std::sin(2.0f * step + (right ? 1.5f : 0.0f)))};
  // Only the positive half of the sine, so each arm pumps for one beat and rests for the next.
  float pump = std::max(0.0f, std::sin(step + (right ? kPi / 2 : 0.0f)));
  ArmPose pumping = {0.3f + 1.8f * pump, side * 0.35f, 1.3f - 0.9f * pump, 0.0f};
  ArmPose wide = {0.1f, side * (1.45f + 0.1f * std::sin(step)), 0.0f,
                  side * 0.35f * std::sin(2.0f * step)};
  // Ordered as the routine numbers routineWeight blends, so each output angle is a weighted sum of
  // the four poses.
  const ArmPose poses[4] = {sway, up, pumping, wide};
  ArmPose out = {0, 0, 0, 0};
  for (int r = 0; r < 4; ++r) {
    float w = routineWeight(beat, r);
    out.upperPitch += w * poses[r].upperPitch;
    out.upperRoll += w * poses[r].upperRoll;
    out.forePitch += w * poses[r].forePitch;
    out.foreRoll += w * poses[r].foreRoll;
  }
  return out;
}

}  // namespace

void buildFigure(SceneDef* scene) {
  LayerDef& layer = scene->layers[4];
  layer.name = "Dancer";

  // The placement on the stage: it turns towards the circling camera, with a spin in
  // the fourth routine. Its rest is the identity, so the bones' inverse rest matrices
  // take the mesh from figure space.
  MotionDef placement;
  // Figure space has the feet at y = 0, so lifting by kStageTop stands them on the stage.
  placement.channels[kPosY] = constant(kStageTop);
  placement.channels[kRotY] = sampled(
      [](float s) {
        float beat = beatOf(s);
        float spin = 0.0f;
        // Phrase 3, the fourth routine, and every fourth phrase after it each add a whole turn,
        // eased over beats 1 to 7 of that phrase. Finished turns keep counting, so the angle never
        // jumps back. At beat 28, smoothstep(25, 31, 28) = 0.5 adds π.
        for (int phrase = 3; phrase * 8.0f < beat; phrase += 4) {
          spin += 2.0f * kPi * smoothstep(phrase * 8.0f + 1.0f, phrase * 8.0f + 7.0f, beat);
        }
        return -0.15f * s + 0.35f * std::sin(s * 0.4f) + spin;
      },
      250);
  const std::uint16_t placementMotion = addMotion(scene, placement);
  layer.motion = placementMotion;
  layer.slot = 0;

  // Filled in kBones order; a child reads its parent's entry, which is already set.
  std::uint16_t motionOf[kBoneCount];
  for (int b = 0; b < kBoneCount; ++b) {
    const BoneShape& bone = kBones[b];
    MotionDef m;
    m.parent = bone.parent < 0 ? placementMotion : motionOf[bone.parent];
    Vec3 parentHead = bone.parent < 0 ? Vec3{} : kBones[bone.parent].head;
    Vec3 position;
    if (bone.pivoted) {
      // Pivot at the joint in figure space; the parent takes figure space when it is
      // pivoted too, its own joint-centred space otherwise.
      m.pivot = bone.head;
      bool parentPivoted = bone.parent >= 0 && kBones[bone.parent].pivoted;
      // The left upper arm, under the unpivoted chest, gets (−0.10, 0.625, 0) − (0, 0.53, 0) =
      // (−0.10, 0.095, 0). The left forearm, under a pivoted parent, keeps its head (−0.125, 0.49,
      // 0).
      position = parentPivoted ? bone.head : bone.head - parentHead;
    } else {
      // The pelvis has no parent, so its offset is its whole head, (0, 0.40, 0).
      position = bone.head - parentHead;
      m.bindPose = true;
    }
    const float offsets[3] = {position.x, position.y, position.z};
    // rest keeps all three offsets, but only the non-zero ones get a constant channel; the zero
    // ones keep the channel's default.
    for (int c = 0; c < 3; ++c) {
      m.rest[c] = offsets[c];
      if (offsets[c] != 0.0f) m.channels[c] = constant(offsets[c]);
    }
    motionOf[b] = addMotion(scene, m);
    // Slot 1 + b matches the slots that skinFor and rigid write for this bone.
    layer.links.push_back({motionOf[b], static_cast<std::uint16_t>(1 + b)});
    layer.bones.push_back({bone.name, bone.head, normalize(bone.tail - bone.head),
                           length(bone.tail - bone.head), motionOf[b]});
  }

  // The dance. Rotations about each joint; the pelvis also bobs on the beat.
  auto channel = [&](int bone, Channel c) -> EnvelopeDef& {
    // The reference lets the assignments below replace the constant offsets set above, so the
    // pelvis height curve restates its 0.40 rest offset.
    return scene->motions[motionOf[bone]].channels[c];
  };
  // One beat is 60/98 s, about 612 ms, and a quarter of that is 153.
  const int step = 153;  // a quarter beat
  // |sin| is zero on each beat and peaks between beats, so the pelvis sits at rest on the beat and
  // dips 0.018 halfway through.
  channel(kPelvis, kPosY) =
      sampled([](float s) { return 0.40f - 0.018f * std::fabs(std::sin(kPi * beatOf(s))); }, step);
  // The pelvis and chest twist over eight beats with opposite signs, so the shoulders counter the
  // hips.
  channel(kPelvis, kRotY) =
      sampled([](float s) { return 0.25f * std::sin(kPi * beatOf(s) / 4.0f); }, step);
  channel(kSpine, kRotZ) =
      sampled([](float s) { return 0.08f * std::sin(kPi * beatOf(s) / 2.0f); }, step);
  channel(kSpine, kRotX) =
      sampled([](float s) { return -0.06f - 0.05f * std::fabs(std::sin(kPi * beatOf(s))); }, step);
  channel(kChest, kRotY) =
      sampled([](float s) { return -0.22f * std::sin(kPi * beatOf(s) / 4.0f); }, step);
  channel(kHead, kRotX) =
      sampled([](float s) { return 0.14f * std::fabs(std::sin(kPi * beatOf(s))) - 0.05f; }, step);
  channel(kHead, kRotY) =
      sampled([](float s) { return 0.35f * std::sin(kPi * beatOf(s) / 8.0f); }, step);
  for (int right = 0; right < 2; ++right) {
    int upper = right ? kUpperArmR : kUpperArmL, fore = right ? kForeArmR : kForeArmL;
    channel(upper, kRotX) =
        sampled([=](float s) { return armPose(beatOf(s), right).upperPitch; }, step);
    channel(upper, kRotZ) =
        sampled([=](float s) { return armPose(beatOf(s), right).upperRoll; }, step);
    channel(fore, kRotX) =
        sampled([=](float s) { return armPose(beatOf(s), right).forePitch; }, step);
    channel(fore, kRotZ) =
        sampled([=](float s) { return armPose(beatOf(s), right).foreRoll; }, step);
    int thigh = right ? kThighR : kThighL, shin = right ? kShinR : kShinL;
    // The flipped sign puts the right leg's lift in the other half of each two-beat cycle, so the
    // legs alternate; each shin bends back while its thigh lifts.
    float sign = right ? -1.0f : 1.0f;
    channel(thigh, kRotX) = sampled(
        [=](float s) { return 0.38f * std::max(0.0f, sign * std::sin(kPi * beatOf(s))); }, step);
    channel(shin, kRotX) = sampled(
        [=](float s) { return -0.75f * std::max(0.0f, sign * std::sin(kPi * beatOf(s))); }, step);
  }

  // Body: ceramic shell with cel-banded light.
  MeshBuilder& body = addMesh(&layer, kFigureToon);
  const Vec3 shell = {0.93f, 0.90f, 0.86f}, suit = {0.38f, 0.30f, 0.66f};
  auto part = [&](std::uint32_t first, Vec3 albedo, const std::vector<Influence>& influences) {
    body.setSkin(first, [&](const MeshVertex& v) { return skinFor(positionOf(v), influences); });
    body.paint(first, [&](const MeshVertex& v) { return celShade(albedo, v); });
  };
  std::uint32_t first = addBlob(&body, {0, 0.405f, 0}, {0.078f, 0.05f, 0.054f}, 20, 12);
  part(first, suit, {{kPelvis, false}, {kSpine, false}, {kThighL, false}, {kThighR, false}});
  first = addLathe(
      &body, 24, 12,
      [](float t) {
        const float r[] = {0.05f, 0.056f, 0.07f, 0.084f, 0.082f, 0.05f};
        float x = t * 5.0f;
        // Six radii over five spans, eased within each span; i stops at 4 so that t = 1 ends on
        // the last radius. At t = 0.5, x = 2.5, which gives halfway from 0.07 to 0.084, or 0.077.
        int i = std::min(4, static_cast<int>(x));
        return lerpf(r[i], r[i + 1], smoothstep(0.0f, 1.0f, x - i));
      },
      [](float t) { return 0.43f + t * 0.215f; });
  // Flattens the torso to 72% of its depth front to back.
  body.transform(first, scaling({1.0f, 1.0f, 0.72f}));
  part(
      first, shell,
      {{kSpine, false}, {kChest, false}, {kPelvis, false}, {kUpperArmL, true}, {kUpperArmR, true}});
  first = addLimb(&body, {0, 0.635f, 0}, {0, 0.69f, 0}, 0.024f, 0.022f);
  part(first, suit, {{kChest, false}, {kHead, false}});
  first = addBlob(&body, {0, 0.738f, 0}, {0.066f, 0.072f, 0.064f}, 24, 16);
  part(first, shell, {{kHead, false}});
  for (int right = 0; right < 2; ++right) {
    int upper = right ? kUpperArmR : kUpperArmL, fore = right ? kForeArmR : kForeArmL;
    int thigh = right ? kThighR : kThighL, shin = right ? kShinR : kShinL;
    first = addLimb(&body, kBones[upper].head, kBones[upper].tail, 0.027f, 0.024f);
    // Each limb blends its own bone, the bone below it and, at the joint only, the one above, so
    // the creases follow both joints.
    part(first, shell, {{kChest, true}, {upper, false}, {fore, false}});
    first = addLimb(&body, kBones[fore].head, kBones[fore].tail, 0.024f, 0.02f);
    part(first, shell, {{upper, false}, {fore, false}});
    first = addLimb(&body, kBones[thigh].head, kBones[thigh].tail, 0.037f, 0.031f);
    part(first, suit, {{kPelvis, true}, {thigh, false}, {shin, false}});
    first = addLimb(&body, kBones[shin].head, kBones[shin].tail, 0.031f, 0.026f);
    part(first, shell, {{thigh, false}, {shin, false}});
  }

  // Trim: joints, hands, feet and the glowing visor.
  MeshBuilder& trim = addMesh(&layer, kFigureTrim);
  const Vec3 graphite = {0.20f, 0.18f, 0.26f};
  // Every vertex of the part follows one bone fully; glowing parts keep their flat albedo instead
  // of lit shading.
  auto rigidPart = [&](std::uint32_t from, int bone, Vec3 albedo, bool glow) {
    trim.setSkin(from, [&](const MeshVertex&) { return rigid(1 + bone); });
    trim.paint(from, [&](const MeshVertex& v) {
      if (glow) return rgba(albedo);
      return shade(albedo, positionOf(v), normalOf(v));
    });
  };
  for (int right = 0; right < 2; ++right) {
    float side = right ? 1.0f : -1.0f;
    int upper = right ? kUpperArmR : kUpperArmL, fore = right ? kForeArmR : kForeArmL;
    int thigh = right ? kThighR : kThighL, shin = right ? kShinR : kShinL;
    rigidPart(addBlob(&trim, kBones[upper].head, {0.036f, 0.036f, 0.036f}, 14, 9), upper, graphite,
              false);
    rigidPart(addBlob(&trim, kBones[fore].head, {0.025f, 0.025f, 0.025f}, 12, 8), fore, graphite,
              false);
    rigidPart(
        addBlob(&trim, kBones[fore].tail + Vec3{0, -0.022f, 0}, {0.026f, 0.032f, 0.022f}, 12, 8),
        fore, graphite, false);
    // The knee ball sits on the shin's head but rides with the thigh.
    rigidPart(addBlob(&trim, kBones[shin].head, {0.032f, 0.032f, 0.032f}, 12, 8), thigh, graphite,
              false);
    // The foot sits just above the ground under each leg, pushed towards −z (the figure's front),
    // and follows the shin.
    rigidPart(addBlob(&trim, {side * 0.06f, 0.022f, -0.025f}, {0.036f, 0.024f, 0.068f}, 14, 8),
              shin, graphite, false);
  }
  // The visor: a band across the front of the head.
  first = addGrid(
      &trim, GridLayout{20, 4, false, 1.0f, 1.0f},
      [](float s, float t) {
        // s spans 2.2 radians centred on 1.5π, where cos is 0 and sin is −1, so the band wraps the
        // face at −z. Its radii of 0.069 and 0.066 sit just outside the head blob's 0.066 and
        // 0.064.
        float a = kPi * 1.5f + (s - 0.5f) * 2.2f;  // around -z
        float y = 0.745f + (t - 0.5f) * 0.032f;
        return Vec3{0.069f * std::cos(a), y, 0.066f * std::sin(a)};
      },
      [](Vec3 p) {
        return Vec3{p.x, 0, p.z};
      });
  rigidPart(first, kHead, {0.45f, 0.95f, 1.0f}, true);
}

void buildBanners(SceneDef* scene) {
  LayerDef& layer = scene->layers[10];
  layer.name = "Banners";
  layer.motion = kNoIndex;
  layer.slot = 0;

  MeshBuilder& poles = addMesh(&layer, kMetal);
  for (int i = 0; i < 2; ++i) {
    Vec3 base = bannerPole(i);
    std::uint32_t first = addCylinder(&poles, 0.02f, 0.016f, 1.08f, 12);
    poles.transform(first, translation(base + Vec3{0, -0.02f, 0}));
    first = addSphere(&poles, 0.032f, 12, 8);
    poles.transform(first, translation(base + Vec3{0, 1.08f, 0}));
  }
  bake(&poles, 0, {0.95f, 0.76f, 0.40f});

  // The cloth hangs from the top of each pole and streams sideways; four bones along its
  // width bend it, each vertex following up to four of them.
  const float width = 0.40f, height = 0.24f;
  MeshBuilder& cloth = addMesh(&layer, kBannerCloth);
  for (int i = 0; i < 2; ++i) {
    Vec3 base = bannerPole(i);
    // The first banner streams towards −x and the second towards +x, both angled slightly towards
    // +z.
    Vec3 along = normalize(Vec3{i == 0 ? -1.0f : 1.0f, 0, 0.35f});
    Vec3 top = base + Vec3{0, 1.02f, 0};
    std::uint16_t parent = kNoIndex;
    // The first banner binds slots 1 to 4 and the second binds slots 5 to 8.
    const int firstSlot = 1 + i * 4;
    // Different periods keep the two banners out of step.
    const int period = i == 0 ? 1400 : 1650;
    for (int b = 0; b < 4; ++b) {
      // Joints sit width / 4 = 0.1 apart, starting 0.02 out from the pole top.
      Vec3 joint = top + along * (0.02f + width * b / 4.0f);
      MotionDef m;
      // Each bone hangs from the one before it. As with pivoted arm bones under a pivoted parent,
      // its position is the joint itself, not an offset.
      m.parent = parent;
      m.pivot = joint;
      m.channels[kPosX] = constant(joint.x);
      m.channels[kPosY] = constant(joint.y);
      m.channels[kPosZ] = constant(joint.z);
      m.rest[kPosX] = joint.x;
      m.rest[kPosY] = joint.y;
      m.rest[kPosZ] = joint.z;
      EnvelopeDef wave;
      for (int k = 0; k <= 4; ++k) {
        // Key 4 repeats key 0's value a full turn of phase later, so the loop closes. The
        // amplitude grows from 0.16 at the pole to 0.43 at the free end, and each bone lags 1.1
        // radians behind the last, so the wave runs outward.
        float phase = 2.0f * kPi * k / 4.0f - b * 1.1f;
        wave.keys.push_back(tcbKey((0.16f + 0.09f * b) * std::sin(phase), period * k / 4, 0, 0, 0));
      }
      wave.post = 2;  // repeat
      m.channels[kRotY] = wave;
      parent = addMotion(scene, m);
      layer.links.push_back({parent, static_cast<std::uint16_t>(firstSlot + b)});
    }
    std::uint32_t first = addGrid(
        &cloth, GridLayout{16, 6, false, 160.0f / 256.0f, 96.0f / 256.0f},
        [=](float s, float t) {
          return top + along * (0.02f + s * width) + Vec3{0, -t * height, 0};
        },
        [=](Vec3) {
          return cross(along, Vec3{0, 1, 0});
        });
    cloth.setSkin(first, [=](const MeshVertex& v) {
      Vec3 p = positionOf(v);
      // u is the distance along the cloth from the first joint. Bone b's weight is a Gaussian of
      // spread 0.1 centred on its segment's middle: 0.05, 0.15, 0.25 or 0.35. At u = 0.05 the raw
      // weights are 1, 0.37, 0.018 and about 0.0001.
      float u = dot(p - top, along) - 0.02f;
      Skin s;
      float total = 0.0f;
      for (int b = 0; b < 4; ++b) {
        float centre = width * (b + 0.5f) / 4.0f;
        float w = std::exp(-std::pow((u - centre) / (width / 4.0f), 2.0f));
        s.slots[b] = static_cast<float>(firstSlot + b);
        s.weights[b] = w;
        total += w;
      }
      for (float& w : s.weights) w /= total;
      return s;
    });
    // Texels at the image's edge would blend with the texture's empty part.
    for (std::size_t k = first; k < cloth.vertices.size(); ++k) {
      MeshVertex& v = cloth.vertices[k];
      // Half a texel in keeps samples on the centres of the edge texels of the 160 by 96 region.
      v.texCoord[0] = clampf(v.texCoord[0], 0.5f / 256.0f, 159.5f / 256.0f);
      v.texCoord[1] = clampf(v.texCoord[1], 0.5f / 256.0f, 95.5f / 256.0f);
    }
  }
  bake(&cloth, 0, {1.0f, 1.0f, 1.0f});
}

}  // namespace content
