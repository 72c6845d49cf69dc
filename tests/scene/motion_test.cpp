// Motion matrices: the local transform's order, the chain through the hierarchy,
// inverse rest matrices and the timeline's end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "scene/motion_evaluation.h"

namespace {

constexpr float kHalfPi = 1.57079632679f;

// Owns the key arrays that the motions point at.
struct TestScene {
  std::vector<Motion> motions;
  std::vector<std::vector<EnvelopeKey>> keys;
  SceneData scene;

  explicit TestScene(int count) : motions(count) { keys.reserve(64); }

  // A channel that holds `value` at every time.
  void hold(int motion, int channel, float value) { ramp(motion, channel, 0, value, 1000, value); }
  // A linear channel from (t0, v0) to (t1, v1), constant outside.
  void ramp(int motion, int channel, std::int32_t t0, float v0, std::int32_t t1, float v1) {
    EnvelopeKey a;
    a.time = t0;
    a.value = v0;
    a.shape = kShapeLinear;
    EnvelopeKey b = a;
    b.time = t1;
    b.value = v1;
    keys.push_back({a, b});
    Envelope& e = motions[motion].envelopes[channel];
    e.keyCount = 2;
    e.keys = keys.back().data();
    e.preBehavior = e.postBehavior = kBehaviorConstant;
  }
  void parent(int child, int parentIndex) {
    motions[child].parentIndex = static_cast<std::uint16_t>(parentIndex);
    motions[child].parent = &motions[parentIndex];
  }
  SceneData* data() {
    scene.motionCount = static_cast<std::uint16_t>(motions.size());
    scene.motions = motions.data();
    return &scene;
  }
};

D3DXMATRIX translation(float x, float y, float z) {
  D3DXMATRIX m = kIdentityMatrix;
  m._41 = x;
  m._42 = y;
  m._43 = z;
  return m;
}

void expectMatrix(const D3DXMATRIX& actual, const D3DXMATRIX& expected) {
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(actual.m[i / 4][i % 4], expected.m[i / 4][i % 4], 1e-5f) << "element " << i;
  }
}

D3DXVECTOR3 transform(const D3DXMATRIX& m, D3DXVECTOR3 p) {
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &p, &m);
  return out;
}

TEST(Motion, WithoutKeysTheLocalMatrixUndoesThePivot) {
  TestScene s(1);
  s.motions[0].pivot[0] = 1;
  s.motions[0].pivot[1] = 2;
  s.motions[0].pivot[2] = 3;
  evaluateMotions(0, s.data());
  expectMatrix(s.motions[0].localMatrix, translation(-1, -2, -3));
  expectMatrix(s.motions[0].worldMatrix, translation(-1, -2, -3));
}

TEST(Motion, LocalMatrixMovesToThePivotThenScalesRotatesAndTranslates) {
  TestScene s(1);
  s.motions[0].pivot[0] = 1;
  for (int c = 6; c < 9; ++c) s.hold(0, c, 2);  // scale 2
  s.hold(0, 4, kHalfPi);                        // yaw: +x turns to -z
  s.hold(0, 2, 5);                              // z + 5
  evaluateMotions(0, s.data());
  // (2, 0, 0) - pivot = (1, 0, 0); scaled (2, 0, 0); rotated (0, 0, -2); moved (0, 0, 3).
  const D3DXVECTOR3 p = transform(s.motions[0].localMatrix, {2, 0, 0});
  EXPECT_NEAR(p.x, 0, 1e-5f);
  EXPECT_NEAR(p.y, 0, 1e-5f);
  EXPECT_NEAR(p.z, 3, 1e-5f);
}

TEST(Motion, RotationAppliesRollThenPitchThenYaw) {
  TestScene s(1);
  s.hold(0, 5, kHalfPi);  // roll: +x turns to +y
  s.hold(0, 3, kHalfPi);  // pitch: +y turns to +z
  s.hold(0, 4, kHalfPi);  // yaw: +z turns to +x
  evaluateMotions(0, s.data());
  const D3DXVECTOR3 p = transform(s.motions[0].localMatrix, {1, 0, 0});
  EXPECT_NEAR(p.x, 1, 1e-5f);
  EXPECT_NEAR(p.y, 0, 1e-5f);
  EXPECT_NEAR(p.z, 0, 1e-5f);
}

TEST(Motion, ChainAppliesTheChildThenItsParentsAndTheInverseRestMatrixFirst) {
  TestScene s(2);
  s.hold(0, 1, 5);  // parent: y + 5
  s.hold(1, 0, 1);  // child: x + 1
  s.parent(1, 0);
  s.motions[1].inverseRestMatrix = translation(-1, -5, 0);
  evaluateMotions(0, s.data());
  expectMatrix(s.motions[1].chainMatrix, translation(1, 5, 0));
  expectMatrix(s.motions[1].worldMatrix, kIdentityMatrix);
  expectMatrix(s.motions[0].worldMatrix, translation(0, 5, 0));
}

TEST(Motion, TheOrderOfTheMotionsInTheArrayDoesNotMatter) {
  // A three-level chain stored root first, then stored leaf first.
  D3DXMATRIX leafWorld[2];
  for (int order = 0; order < 2; ++order) {
    TestScene s(3);
    const int root = order == 0 ? 0 : 2;
    const int middle = 1;
    const int leaf = order == 0 ? 2 : 0;
    s.ramp(root, 1, 0, 0, 1000, 10);
    s.ramp(middle, 4, 0, 0, 1000, kHalfPi);
    s.hold(leaf, 0, 3);
    s.parent(middle, root);
    s.parent(leaf, middle);
    evaluateMotions(500, s.data());
    leafWorld[order] = s.motions[leaf].worldMatrix;
  }
  expectMatrix(leafWorld[1], leafWorld[0]);
}

TEST(Motion, AChainFormedFromTheParentsChainIsTheWalksChain) {
  // Parents stored before their children, as the loader's scenes have them: each chain is
  // the motion's own matrix times its parent's chain, which the walk from the motion
  // through its ancestors gives too (up to rounding).
  TestScene s(4);
  s.ramp(0, 4, 0, 0, 1000, kHalfPi);
  s.ramp(1, 3, 0, 0.5f, 1000, -0.5f);
  s.hold(1, 1, 2);
  s.ramp(2, 5, 0, 1, 1000, 2);
  s.hold(2, 6, 1.5f);
  s.hold(3, 0, -3);
  s.parent(1, 0);
  s.parent(2, 1);
  s.parent(3, 2);
  s.motions[3].inverseRestMatrix = translation(1, 2, 3);
  evaluateMotions(700, s.data());
  for (int i = 0; i < 4; ++i) {
    Motion walked = s.motions[i];
    updateWorldMatrix(&walked);
    expectMatrix(s.motions[i].chainMatrix, walked.chainMatrix);
    expectMatrix(s.motions[i].worldMatrix, walked.worldMatrix);
  }
}

// Keys every `step` ms from `start`, the shapes cycling through all six.
std::vector<EnvelopeKey> wavyKeys(int count, std::int32_t start, std::int32_t step, int seed) {
  std::vector<EnvelopeKey> keys(count);
  for (int i = 0; i < count; ++i) {
    EnvelopeKey& k = keys[i];
    k.time = start + i * step;
    k.value = float((i * 7 + seed) % 11) * 0.3f - 1.0f;
    k.shape = static_cast<std::uint16_t>((i + seed) % 6);
    k.params[0] = 0.2f;
    k.params[1] = -0.3f;
    k.params[2] = float(step) / 5.0f;
    k.params[3] = 0.4f;
    k.params[4] = -0.6f;
  }
  return keys;
}

// Motions of every kind that the loader prepares: channels with many keys, two keys, one
// key and none, every behaviour, a rest pose, pivots and none, parents stored before and
// after their children.
struct VariedScene : TestScene {
  explicit VariedScene(bool prepared) : TestScene(7) {
    const int parents[7] = {-1, 0, 1, 4, -1, 4, 1};  // motion 3's parent comes after it
    for (int m = 0; m < 7; ++m) {
      Motion& motion = motions[m];
      if (m != 4) {  // motion 4 has no pivot
        motion.pivot[0] = 0.25f * float(m);
        motion.pivot[2] = -0.5f;
      }
      for (int c = 0; c < kEnvelopeChannels; ++c) {
        const int kind = (m * 5 + c) % 6;
        if (kind == 0) continue;  // no keys
        if (kind == 1) {
          keys.push_back(wavyKeys(1, 0, 100, m + c));
        } else if (kind == 2) {
          keys.push_back(wavyKeys(2, 300 * m - 500, 700 + 100 * c, m + c));
        } else {
          keys.push_back(wavyKeys(kind == 5 ? 40 : 6, 200 * c - 1000, 150 + 50 * m, m * 9 + c));
        }
        Envelope& e = motion.envelopes[c];
        e.keyCount = static_cast<std::uint16_t>(keys.back().size());
        e.keys = keys.back().data();
        e.preBehavior = static_cast<std::uint16_t>((m + c) % 6);
        e.postBehavior = static_cast<std::uint16_t>((m + 2 * c + 1) % 6);
      }
      if (parents[m] >= 0) parent(m, parents[m]);
    }
    motions[2].inverseRestMatrix = translation(0.5f, -1, 2);
    motions[2].inverseRestMatrix._12 = 0.25f;
    if (prepared) {
      for (Motion& motion : motions) prepareMotion(&motion);
    }
  }
  ~VariedScene() {
    for (Motion& motion : motions) {
      for (Envelope& e : motion.envelopes) delete[] e.segments;
    }
  }
};

void expectSameBits(const Motion& actual, const Motion& expected, const char* what) {
  EXPECT_EQ(std::memcmp(&actual.localMatrix, &expected.localMatrix, sizeof(D3DXMATRIX)), 0) << what;
  EXPECT_EQ(std::memcmp(&actual.chainMatrix, &expected.chainMatrix, sizeof(D3DXMATRIX)), 0) << what;
  EXPECT_EQ(std::memcmp(&actual.worldMatrix, &expected.worldMatrix, sizeof(D3DXMATRIX)), 0) << what;
}

// Forward in frame steps, the same time again, back, round the end of the timeline and
// before the first keys: what prepared motions keep from time to time never shows.
TEST(Motion, PreparedMotionsGiveTheSameMatricesToTheBit) {
  VariedScene plain(false);
  VariedScene prepared(true);
  ASSERT_TRUE(prepared.motions[0].state.prepared);
  std::vector<std::int32_t> times;
  for (std::int32_t t = -1500; t < 9000; t += 113) times.push_back(t);
  for (std::int32_t t : {8000, 8000, 8001, 4000, -3000, 33499, 33500, 40000, 0, 0, 17}) {
    times.push_back(t);
  }
  for (std::int32_t t = 20000; t < 34000; t += 997) times.push_back(t);
  // Every millisecond for a while, forwards and backwards: each edge of what is kept.
  for (std::int32_t t = -1200; t < 4000; ++t) times.push_back(t);
  for (std::int32_t t = 6000; t > 2000; t -= 3) times.push_back(t);
  // Steps of whole key spacings from a key: times that land on the ends of segments.
  for (std::int32_t step : {150, 200, 300, 400, 700}) {
    for (std::int32_t t = -1000; t < 8000; t += step) times.push_back(t);
  }
  for (std::int32_t t : times) {
    EXPECT_EQ(evaluateMotions(t, prepared.data()), evaluateMotions(t, plain.data()));
    for (int m = 0; m < 7; ++m) {
      expectSameBits(prepared.motions[m], plain.motions[m],
                     ("motion " + std::to_string(m) + " at " + std::to_string(t)).c_str());
    }
  }
}

// Repeat and oscillate after the last key, at steps shorter and longer than a period and
// back again: a piece kept from one period serves the next ones, to the bit. Two channels
// have keys whose times do not rise (shared, out of order).
TEST(Motion, PreparedRepeatsAfterTheLastKeyGiveTheSameMatricesToTheBit) {
  auto build = [](TestScene& s, bool prepared) {
    for (int c = 0; c < kEnvelopeChannels; ++c) {
      s.keys.push_back(wavyKeys(2 + c % 3, -40 * c, 150 + 20 * c, c));
      if (c == 7) s.keys.back()[1].time = s.keys.back()[0].time;
      if (c == 8) std::swap(s.keys.back()[1].time, s.keys.back()[2].time);
      Envelope& e = s.motions[0].envelopes[c];
      e.keyCount = static_cast<std::uint16_t>(s.keys.back().size());
      e.keys = s.keys.back().data();
      e.preBehavior = kBehaviorConstant;
      e.postBehavior = c % 2 == 0 ? kBehaviorOscillate : kBehaviorRepeat;
    }
    s.motions[0].pivot[1] = 0.5f;
    if (prepared) prepareMotion(&s.motions[0]);
  };
  TestScene plain(1);
  TestScene prepared(1);
  build(plain, false);
  build(prepared, true);
  std::vector<std::int32_t> times;
  for (std::int32_t step : {113, 37, 450, 301, 1}) {
    for (std::int32_t t = 0; t < (step == 1 ? 3000 : 33500); t += step) times.push_back(t);
    times.push_back(500);
  }
  for (std::int32_t t : times) {
    evaluateMotions(t, prepared.data());
    evaluateMotions(t, plain.data());
    expectSameBits(prepared.motions[0], plain.motions[0], ("at " + std::to_string(t)).c_str());
  }
  for (Envelope& e : prepared.motions[0].envelopes) delete[] e.segments;
}

// updateLocalMatrix and updateWorldMatrix called on their own overwrite what an evaluation
// kept; the next evaluation works everything out again.
TEST(Motion, PreparedMotionsRecoverFromMatricesSetOnTheirOwn) {
  VariedScene plain(false);
  VariedScene prepared(true);
  evaluateMotions(1000, prepared.data());
  for (Motion& motion : prepared.motions) updateLocalMatrix(&motion, 5000);
  for (Motion& motion : prepared.motions) updateWorldMatrix(&motion);
  evaluateMotions(1000, prepared.data());
  evaluateMotions(1000, plain.data());
  for (int m = 0; m < 7; ++m) {
    expectSameBits(prepared.motions[m], plain.motions[m], ("motion " + std::to_string(m)).c_str());
  }
}

TEST(Motion, AParentCycleEndsTheWalk) {
  TestScene s(2);
  s.parent(0, 1);
  s.parent(1, 0);
  evaluateMotions(0, s.data());
  expectMatrix(s.motions[0].worldMatrix, kIdentityMatrix);
}

TEST(Motion, TheTimelineEndsAt33500) {
  struct Case {
    std::int32_t elapsed;
    int result;
    float x;
  };
  for (const Case c :
       {Case{33499, 0, 33499}, Case{33500, 2, 33500}, Case{40000, 2, 33500}, Case{-100, 0, -100}}) {
    TestScene s(1);
    s.ramp(0, 0, -1000, -1000, 50000, 50000);
    EXPECT_EQ(evaluateMotions(c.elapsed, s.data()), c.result) << c.elapsed;
    EXPECT_NEAR(s.motions[0].worldMatrix._41, c.x, 0.01f) << c.elapsed;
  }
}

TEST(Motion, AnEmptySceneHasNothingToEvaluate) {
  SceneData empty;
  EXPECT_EQ(evaluateMotions(100, &empty), 0);
  EXPECT_EQ(evaluateMotions(33500, &empty), 2);
}

}  // namespace
