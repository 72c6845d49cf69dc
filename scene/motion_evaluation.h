// Evaluating the scene's motions at a time of the timeline: keyframe envelopes, each
// motion's local matrix and its chain through the hierarchy.
#pragma once

#include <cstdint>

#include "scene/scene_data.h"

constexpr std::int32_t kTimelineLengthMs = 33500;

// Behaviours before the first key and after the last.
constexpr std::uint16_t kBehaviorReset = 0;
constexpr std::uint16_t kBehaviorConstant = 1;
constexpr std::uint16_t kBehaviorRepeat = 2;
constexpr std::uint16_t kBehaviorOscillate = 3;
constexpr std::uint16_t kBehaviorOffsetRepeat = 4;
constexpr std::uint16_t kBehaviorLinear = 5;

// Shapes of the segment that ends at a key.
constexpr std::uint16_t kShapeTcb = 0;
constexpr std::uint16_t kShapeHermite = 1;
constexpr std::uint16_t kShapeHermiteAlt = 2;  // evaluated as kShapeHermite
constexpr std::uint16_t kShapeLinear = 3;
constexpr std::uint16_t kShapeStepped = 4;
constexpr std::uint16_t kShapeBezier = 5;

// Sets every motion's matrices for min(elapsedMs, 33 500): 0, or 2 when the
// timeline has run out (elapsedMs >= 33 500). All local matrices are set before the
// first chain is formed, so the order of the motions does not matter.
int evaluateMotions(std::int32_t elapsedMs, SceneData* scene);

// localMatrix = translation(-pivot) x scaling x rotation x translation at time t, multiplied
// out; a pivot of (0, 0, 0) brings nothing through, so row 4 is the position (plus 0).
// Channels without keys hold 0 (position, rotation) or 1 (scale).
void updateLocalMatrix(Motion* motion, std::int32_t t);

// chainMatrix = local(motion) x local(parent) x ... x local(root);
// worldMatrix = inverseRestMatrix x chainMatrix. A parent chain longer than any
// motion array can hold is a cycle: the walk stops there instead of going on for ever.
void updateWorldMatrix(Motion* motion);

// Prepares the motion's envelopes (prepareEnvelope) and what evaluateMotions keeps of it
// from one time to the next (motion->state): which channels have keys to evaluate, the
// values of the others, whether it has a rest pose. evaluateMotions then works out again
// only what changed since the time before: the channels' values, the rotation when an
// angle changed, the local matrix when a channel did, a chain when the local matrix or the
// parent's chain did. The matrices are the same, to the bit, as without preparing. The
// envelopes, pivot and inverse rest matrix must not change while the motion is prepared.
void prepareMotion(Motion* motion);

// The envelope's value at time t (ms); an envelope with no keys gives 0.
//
// Whatever the keys, the result is defined and no key outside the array is read:
// - a time that the behaviours leave outside [first key, last key) (an oscillation
//   reflected out of the range, keys that share one time, a behaviour above 5)
//   takes the value of the key at the nearer end of the range, plus the offset of
//   offset repeat;
// - keys out of order: the segment found still brackets the time;
// - a linear extension over a segment of no length is flat;
// - a shape above 5 is evaluated as linear.
float evaluateEnvelope(const Envelope* envelope, std::int32_t t);

// Works out once what evaluateEnvelope would work out at every time: each segment's
// span and tangents, kept in envelope->segments (replacing any there; freed by
// releaseScene, or by the caller with delete[]), and whether the key times rise. Without
// memory for them the envelope is left without. Evaluation gives the same values either
// way; the keys must not change while the segments are kept.
void prepareEnvelope(Envelope* envelope);

struct WrappedTime {
  std::int32_t time;     // in [lo, hi)
  std::int32_t periods;  // 0 when hi <= lo
};

// Wraps v into [lo, hi): lo plus the remainder of v (not of v - lo) by the range,
// with the period count -((wrapped - v) / range) in integers. A range of 0 or less
// gives (lo, 0).
WrappedTime wrapTime(std::int32_t v, std::int32_t lo, std::int32_t hi);

// The index i of the segment with keys[i].time <= t < keys[i + 1].time, by bisection.
// For keys out of order, or t outside the range, the result is still a valid segment
// index (0 .. keyCount - 2). Requires keyCount >= 2.
int findSegment(const Envelope* envelope, std::int32_t t);

// The tangent leaving key0 towards key1, by key0's shape; `previous` may be null.
float outgoingTangent(const EnvelopeKey* key0, const EnvelopeKey* key1,
                      const EnvelopeKey* previous);

// The tangent arriving at key1 from key0, by key1's shape; `next` may be null.
float incomingTangent(const EnvelopeKey* key0, const EnvelopeKey* key1, const EnvelopeKey* next);

// The cubic Bezier with control values x0..x3 at parameter s.
float bezierPoint(float x0, float x1, float x2, float x3, float s);

// The parameter s in [0, 1] at which the Bezier x0..x3 reaches target, by bisection to
// within 0.0001. Handles that never bring the curve that close stop the bisection
// once its interval no longer shrinks, or after 64 halvings.
float solveBezierParameter(float x0, float x1, float x2, float x3, float target);
