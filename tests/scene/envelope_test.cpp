// Envelope evaluation: every shape and behaviour against values worked out by hand,
// and the malformed envelopes that must still give a defined value.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "scene/motion_evaluation.h"

namespace {

// The listed params fill params[0], params[1] and so on in order; the rest keep EnvelopeKey's
// defaults.
EnvelopeKey key(std::int32_t time, float value, std::uint16_t shape = kShapeLinear,
                std::initializer_list<float> params = {}) {
  EnvelopeKey k;
  k.time = time;
  k.value = value;
  k.shape = shape;
  int i = 0;
  for (float p : params) k.params[i++] = p;
  return k;
}

// envelope.keys points into `keys`, so the vector must not be resized, and a copy's envelope would
// still point at the original's keys.
struct TestEnvelope {
  std::vector<EnvelopeKey> keys;
  Envelope envelope;
  TestEnvelope(std::vector<EnvelopeKey> k, std::uint16_t pre, std::uint16_t post)
      : keys(std::move(k)) {
    envelope.keyCount = static_cast<std::uint16_t>(keys.size());
    envelope.keys = keys.data();
    envelope.preBehavior = pre;
    envelope.postBehavior = post;
  }
  float at(std::int32_t t) const { return evaluateEnvelope(&envelope, t); }
};

// Keys (0 ms, first) and (1 000 ms, first + 10).
std::vector<EnvelopeKey> ramp(std::uint16_t shape, float first) {
  // The slope is 10 per 1000 ms, so linear evaluation inside the range gives first + t / 100, for
  // example 2.5 at 250 ms.
  return {key(0, first, shape), key(1000, first + 10, shape)};
}

struct BehaviourCase {
  const char* name;
  float first;
  std::uint16_t shape;
  std::uint16_t pre;
  std::uint16_t post;
  std::int32_t time;
  float expected;
};
// Lets gtest print a failing parameter by its name.
void PrintTo(const BehaviourCase& c, std::ostream* out) { *out << c.name; }

class Behaviours : public testing::TestWithParam<BehaviourCase> {};

TEST_P(Behaviours, GiveTheValueWorkedOutByHand) {
  const BehaviourCase& c = GetParam();
  const TestEnvelope e(ramp(c.shape, c.first), c.pre, c.post);
  EXPECT_NEAR(e.at(c.time), c.expected, 1e-4f);
}

// Worked by hand on the 0 to 1000 ms ramp. Repeat at 2500 wraps to 500 with 2 periods and gives 5.
// Oscillate at 1250 wraps to 250 in an odd period, reflects to 750 and gives 7.5; at 2250 the
// period is even, so it gives 2.5. Offset repeat at 2500 gives 5 + 2 × 10 = 25, and before the
// start -250 wraps to 750 with -1 periods, giving 7.5 - 10 = -2.5. Linear behaviour on TCB keys
// carries the end slope on, giving 15 at 1500 and -5 at -500.
INSTANTIATE_TEST_SUITE_P(
    RampKeys, Behaviours,
    testing::Values(
        BehaviourCase{"InsideTheRange", 0, kShapeLinear, 1, 1, 250, 2.5f},
        BehaviourCase{"PostConstantAtTheLastKey", 0, kShapeLinear, 1, kBehaviorConstant, 1000, 10},
        BehaviourCase{"PostResetAtTheLastKey", 0, kShapeLinear, 1, kBehaviorReset, 1000, 0},
        BehaviourCase{"PreResetStartsStrictlyBeforeTheFirstKey", 4, kShapeLinear, kBehaviorReset, 1,
                      0, 4},
        BehaviourCase{"PostRepeat", 0, kShapeLinear, 1, kBehaviorRepeat, 2500, 5},
        BehaviourCase{"PostOscillateOddPeriod", 0, kShapeLinear, 1, kBehaviorOscillate, 1250, 7.5f},
        BehaviourCase{"PostOscillateEvenPeriod", 0, kShapeLinear, 1, kBehaviorOscillate, 2250,
                      2.5f},
        BehaviourCase{"PostOscillateOnAPeriodBoundary", 0, kShapeLinear, 1, kBehaviorOscillate,
                      1000, 10},
        BehaviourCase{"PostOffsetRepeat", 0, kShapeLinear, 1, kBehaviorOffsetRepeat, 2500, 25},
        BehaviourCase{"PostLinearTcb", 0, kShapeTcb, 1, kBehaviorLinear, 1500, 15},
        BehaviourCase{"PostLinearOfALinearKeyIsFlat", 0, kShapeLinear, 1, kBehaviorLinear, 1500,
                      10},
        BehaviourCase{"PreReset", 0, kShapeLinear, kBehaviorReset, 1, -500, 0},
        BehaviourCase{"PreConstant", 4, kShapeLinear, kBehaviorConstant, 1, -500, 4},
        BehaviourCase{"PreRepeat", 0, kShapeLinear, kBehaviorRepeat, 1, -250, 7.5f},
        BehaviourCase{"PreOscillate", 0, kShapeLinear, kBehaviorOscillate, 1, -250, 2.5f},
        BehaviourCase{"PreOscillateReflectedOntoTheLastKey", 0, kShapeLinear, kBehaviorOscillate,
                      kBehaviorOscillate, -1000, 10},
        BehaviourCase{"PreOffsetRepeat", 0, kShapeLinear, kBehaviorOffsetRepeat, 1, -250, -2.5f},
        BehaviourCase{"PreLinearTcb", 0, kShapeTcb, kBehaviorLinear, 1, -500, -5},
        BehaviourCase{"PreLinearOfALinearKeyIsFlat", 4, kShapeLinear, kBehaviorLinear, 1, -500, 4},
        BehaviourCase{"PreAboveFiveHoldsTheFirstKey", 4, kShapeLinear, 9, 1, -500, 4},
        BehaviourCase{"PostAboveFiveHoldsTheLastKey", 0, kShapeLinear, 1, 9, 1500, 10},
        BehaviourCase{"ShapeAboveFiveIsLinear", 0, 9, 1, 1, 250, 2.5f},
        BehaviourCase{"SteppedHoldsTheFirstKey", 4, kShapeStepped, 1, 1, 999, 4},
        BehaviourCase{"SteppedReachesTheSecondAtItsTime", 4, kShapeStepped, 1, 1, 1000, 14}),
    [](const testing::TestParamInfo<BehaviourCase>& info) { return info.param.name; });

// All 49 pre/post pairs from 0 to 6 are checked at extreme times, including INT_MIN and INT_MAX,
// and the value must match exactly.
TEST(Envelope, SingleKeyGivesItsValueAtEveryTimeWhateverTheBehaviours) {
  for (std::uint16_t pre = 0; pre <= 6; ++pre) {
    for (std::uint16_t post = 0; post <= 6; ++post) {
      const TestEnvelope e({key(400, 3.5f, kShapeTcb)}, pre, post);
      for (std::int32_t t : {INT_MIN, -1000, 0, 399, 400, 401, 33500, INT_MAX}) {
        EXPECT_EQ(e.at(t), 3.5f) << pre << " " << post << " " << t;
      }
    }
  }
}

// An Envelope with its default fields has no keys.
TEST(Envelope, NoKeysGiveZero) {
  const Envelope empty;
  EXPECT_EQ(evaluateEnvelope(&empty, 100), 0.0f);
}

// With default parameters the middle key's neighbours are equal, so its tangent is 0. The Hermite
// weights at u = 0.5 then give 6.25 = 5 + 0.125 × 10, and the curve is mirrored about 1000 ms.
TEST(Envelope, TcbThroughThreeKeys) {
  const TestEnvelope e({key(0, 0, kShapeTcb), key(1000, 10, kShapeTcb), key(2000, 0, kShapeTcb)}, 1,
                       1);
  EXPECT_NEAR(e.at(500), 6.25f, 1e-5f);
  EXPECT_NEAR(e.at(1000), 10.0f, 1e-5f);
  EXPECT_NEAR(e.at(1500), 6.25f, 1e-5f);
}

TEST(Envelope, TcbParametersShapeTheTangents) {
  // Tension 1 flattens both tangents: the Hermite basis alone, 10 * h2(0.25) = 1.5625.
  const TestEnvelope e({key(0, 0, kShapeTcb, {1, 0, 0}), key(1000, 10, kShapeTcb, {1, 0, 0})}, 1,
                       1);
  EXPECT_NEAR(e.at(250), 1.5625f, 1e-5f);
}

TEST(Envelope, HermiteUsesTheExplicitTangentsAndBothShapesAgree) {
  // u = 0.5: h1 = h2 = 0.5, h3 = 0.125, h4 = -0.125; out tangent 8 (key0 p4), in 4 (key1 p3).
  for (std::uint16_t shape : {kShapeHermite, kShapeHermiteAlt}) {
    const TestEnvelope e({key(0, 0, shape, {0, 0, 0, 0, 8}), key(1000, 10, shape, {0, 0, 0, 4, 0})},
                         1, 1);
    EXPECT_NEAR(e.at(500), 5.0f + 1.0f - 0.5f, 1e-5f) << shape;
  }
}

// The end tangents are spread over the 1000 ms segment: 4 / 1000 × -500 = -2 before the first key,
// and 10 + 6 / 1000 × 500 = 13 after the last.
TEST(Envelope, HermiteLinearBehavioursFollowTheEndTangents) {
  const TestEnvelope e(
      {key(0, 0, kShapeHermite, {0, 0, 0, 0, 4}), key(1000, 10, kShapeHermite, {0, 0, 0, 6, 0})},
      kBehaviorLinear, kBehaviorLinear);
  EXPECT_NEAR(e.at(-500), -2.0f, 1e-5f);
  EXPECT_NEAR(e.at(1500), 13.0f, 1e-5f);
}

TEST(Envelope, BezierWithSymmetricHandlesPassesTheMiddle) {
  const TestEnvelope e(
      {key(0, 0, kShapeBezier, {0, 0, 250}), key(1000, 10, kShapeBezier, {0, 0, -250})}, 1, 1);
  // The wider tolerance allows for the Bezier time curve being solved numerically for its
  // parameter.
  EXPECT_NEAR(e.at(500), 5.0f, 1e-3f);
}

TEST(Envelope, BezierValueHandlesBendTheCurve) {
  // Time handles at thirds make time linear in s; value handles 0 + 6 and 10 + 0:
  // s = 0.5 gives 0.375 * 6 + 0.375 * 10 + 0.125 * 10 = 7.25.
  const TestEnvelope e(
      {key(0, 0, kShapeLinear, {0, 0, 0, 6}), key(1000, 10, kShapeBezier, {0, 0, -1000.0f / 3})}, 1,
      1);
  EXPECT_NEAR(e.at(500), 7.25f, 1e-3f);
}

TEST(Envelope, WrapWithANonZeroFirstKeyTakesTheRemainderOfTheTime) {
  // wrapTime(1 150, 100, 1 100) = (250, 0): the value at 250 ms, not at 150 ms.
  const TestEnvelope e({key(100, 2), key(1100, 12)}, 1, kBehaviorRepeat);
  // 250 ms lies 150 ms into the 100 to 1100 ms segment, so 2 + 1.5 = 3.5.
  EXPECT_NEAR(e.at(1150), 3.5f, 1e-5f);
}

// 8.5 is the ramp at 750 ms, 2 + 650 / 100. A reflection that lands before the first key gives the
// first key's value, 2.
TEST(Envelope, OscillationReflectedOutOfTheRangeTakesTheNearerEnd) {
  const TestEnvelope e({key(100, 2), key(1100, 12)}, 1, kBehaviorOscillate);
  // 2 150: wrapped 250, one period, reflected to 1 100 - 100 - 250 = 750, inside.
  EXPECT_NEAR(e.at(2150), 8.5f, 1e-5f);
  // 2 950: wrapped 1 050, one period, reflected to -50, before the first key.
  EXPECT_EQ(e.at(2950), 2.0f);
}

// For every pre behaviour, a zero-length span must give 0 or one of its key values and never a
// value between them or not a number. wrapTime with lo == hi gives (lo, 0), so repeating past the
// keys gives the last key's 7.
TEST(Envelope, KeysSharingOneTimeGiveTheirEndValues) {
  for (std::uint16_t behaviour = 0; behaviour <= 5; ++behaviour) {
    const TestEnvelope e({key(500, 3), key(500, 7)}, behaviour, kBehaviorRepeat);
    for (std::int32_t t : {0, 499, 500, 501, 40000}) {
      const float v = e.at(t);
      EXPECT_TRUE(v == 0.0f || v == 3.0f || v == 7.0f) << behaviour << " " << t << " " << v;
    }
    EXPECT_EQ(e.at(600), 7.0f);
  }
}

TEST(Envelope, KeysOutOfOrderFollowASegmentThatBracketsTheTime) {
  // Every key lies on value = t / 100, so any segment that brackets the time gives the same value;
  // the test does not pin which segment is chosen.
  const TestEnvelope e({key(0, 0), key(2000, 20), key(1000, 10), key(3000, 30)}, 1, 1);
  EXPECT_NEAR(e.at(1500), 15.0f, 1e-4f);
  EXPECT_NEAR(e.at(2500), 25.0f, 1e-4f);
}

// Time handles of ±5000 on a 1000 ms segment bend the time curve back on itself; only finiteness
// is checked, every 37 ms.
TEST(Envelope, BezierHandlesOutsideTheSegmentStillEnd) {
  const TestEnvelope e(
      {key(0, 0, kShapeBezier, {0, 0, 5000}), key(1000, 10, kShapeBezier, {0, 0, -5000})}, 1, 1);
  for (std::int32_t t = 0; t < 1000; t += 37) EXPECT_TRUE(std::isfinite(e.at(t))) << t;
}

TEST(Envelope, ExtremeKeyTimesStayFinite) {
  // Key spans here go beyond 32 bits, under offset repeat before the keys and oscillate after
  // them.
  const TestEnvelope e({key(INT_MIN, 1, kShapeTcb), key(0, 2, kShapeTcb), key(INT_MAX, 3)},
                       kBehaviorOffsetRepeat, kBehaviorOscillate);
  for (std::int32_t t : {INT_MIN, -1, 0, 1, INT_MAX}) EXPECT_TRUE(std::isfinite(e.at(t))) << t;
}

struct WrapCase {
  std::int32_t v, lo, hi;
  WrappedTime expected;
};

TEST(WrapTime, WrapsIntoTheRangeWithThePeriodCount) {
  // Periods count whole spans from lo and round toward minus infinity: -250 lies one span before 0
  // and is left at 750.
  const WrapCase cases[] = {
      {2500, 0, 1000, {500, 2}},
      {-250, 0, 1000, {750, -1}},
      {1150, 100, 1100, {250, 0}},
      {999, 0, 1000, {999, 0}},
      {5, 7, 7, {7, 0}},              // no range
      {5, 9, 7, {9, 0}},              // keys out of order
      {INT_MAX, 0, 1, {0, INT_MAX}},  // the single-precision quotient is one too many
      {INT_MAX, 0, 3, {1, 715827882}},
      {0, INT_MIN, INT_MAX, {INT_MIN, 0}},  // a range beyond 32 bits
  };
  for (const WrapCase& c : cases) {
    const WrappedTime w = wrapTime(c.v, c.lo, c.hi);
    EXPECT_EQ(w.time, c.expected.time) << c.v << " " << c.lo << " " << c.hi;
    EXPECT_EQ(w.periods, c.expected.periods) << c.v << " " << c.lo << " " << c.hi;
  }
}

// The result is the index of the segment's first key. A time exactly on a key starts the next
// segment (19 gives 1, 20 gives 2), and times outside the keys clamp to the first segment (0) or
// the last (keyCount - 2 = 3).
TEST(FindSegment, FindsTheBracketingKeysAndStaysInsideTheArray) {
  const TestEnvelope e({key(0, 0), key(10, 0), key(20, 0), key(30, 0), key(40, 0)}, 1, 1);
  EXPECT_EQ(findSegment(&e.envelope, 0), 0);
  EXPECT_EQ(findSegment(&e.envelope, 19), 1);
  EXPECT_EQ(findSegment(&e.envelope, 20), 2);
  EXPECT_EQ(findSegment(&e.envelope, 39), 3);
  EXPECT_EQ(findSegment(&e.envelope, -5), 0);
  EXPECT_EQ(findSegment(&e.envelope, 99), 3);
}

TEST(Bezier, SolvesALinearTimeCurve) {
  // Control points at thirds make time linear in s, so 250 of 1000 gives s = 0.25. Evenly spaced
  // points also make bezierPoint linear, so s = 0.5 gives 1.5.
  const float s = solveBezierParameter(0, 1000.0f / 3, 2000.0f / 3, 1000, 250);
  EXPECT_NEAR(s, 0.25f, 1e-6f);
  EXPECT_NEAR(bezierPoint(0, 1, 2, 3, 0.5f), 1.5f, 1e-6f);
}

TEST(Bezier, UnreachableTargetEndsAtTheNearerEnd) {
  // Targets beyond the curve solve to the nearer end, and a NaN target must still give a parameter
  // inside [0, 1].
  EXPECT_GT(solveBezierParameter(0, 333, 667, 1000, 5000), 0.999f);
  EXPECT_LT(solveBezierParameter(0, 333, 667, 1000, -5000), 0.001f);
  const float s = solveBezierParameter(0, 1000, 1000, 1000, NAN);
  EXPECT_GE(s, 0.0f);
  EXPECT_LE(s, 1.0f);
}

// Keys of every shape at uneven times, a pair sharing one time among them, and one out of
// order: the segments that prepareEnvelope works out give every value to the bit.
TEST(Envelope, PreparedSegmentsGiveTheSameValues) {
  // The first set mixes every shape, including 7, which is above five, and two keys that share 900
  // ms; the third set is out of time order.
  const std::vector<std::vector<EnvelopeKey>> keySets = {
      {key(-300, 1.5f, kShapeTcb, {0.25f, -0.5f, 0.75f}),
       key(400, -2, kShapeHermite, {0, 0, 0, 2, -3}), key(900, 4, kShapeBezier, {0, 0.5f, 100, 1}),
       key(900, 3, kShapeLinear), key(1700, 0.5f, kShapeStepped),
       key(2600, 6, kShapeHermiteAlt, {0, 0, 0, -1, 4}),
       key(3100, -1, kShapeBezier, {0, -2, -150, 3}), key(4000, 2, 7)},
      {key(0, 0, kShapeTcb), key(2000, 10, kShapeTcb, {-0.5f, 0.25f, 0})},
      {key(0, 1, kShapeLinear), key(3000, 5, kShapeHermite), key(1000, 2, kShapeTcb),
       key(5000, 0, kShapeTcb)},
  };
  for (std::size_t set = 0; set < keySets.size(); ++set) {
    for (std::uint16_t pre = 0; pre <= 6; ++pre) {
      for (std::uint16_t post = 0; post <= 6; ++post) {
        TestEnvelope plain(keySets[set], pre, post);
        TestEnvelope prepared(keySets[set], pre, post);
        prepareEnvelope(&prepared.envelope);
        ASSERT_NE(prepared.envelope.segments, nullptr);
        for (std::int32_t t = -9000; t <= 14000; t += 61) {
          const float a = plain.at(t);
          const float b = prepared.at(t);
          // memcmp compares the bits, so any difference between the prepared and plain paths
          // fails, including -0 against 0.
          ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0)
              << "set " << set << ", behaviours " << pre << "/" << post << ", t " << t << ": " << a
              << " and " << b;
        }
        // The segments array that prepareEnvelope makes is released with delete[].
        delete[] prepared.envelope.segments;
      }
    }
  }
}

}  // namespace
