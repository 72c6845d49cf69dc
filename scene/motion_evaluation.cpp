// Keyframe envelopes and the motion hierarchy. Times are whole milliseconds; values,
// ratios of time differences and every intermediate result are single precision.
// Time arithmetic runs in 64 bits so that hostile key times cannot overflow.
#include "scene/motion_evaluation.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>

namespace {

// More ancestors than a motion array can hold (its count is 16-bit) means a cycle.
constexpr int kMaxChainLength = 65536;
constexpr int kMaxBezierHalvings = 64;
constexpr float kBezierTolerance = 0.0001f;

struct Wrapped64 {
  std::int64_t time;
  std::int64_t periods;
};

Wrapped64 wrap64(std::int64_t v, std::int64_t lo, std::int64_t hi) {
  const std::int64_t range = hi - lo;
  if (range <= 0) return {lo, 0};
  // The wrapped time is lo + (v mod range), exactly, whatever the distance from the origin.
  std::int64_t remainder = v % range;
  if (remainder < 0) remainder += range;
  const std::int64_t wrapped = lo + remainder;
  return {wrapped, -((wrapped - v) / range)};
}

float ratio(std::int64_t numerator, std::int64_t denominator) {
  return float(numerator) / float(denominator);
}

bool isHermite(std::uint16_t shape) { return shape <= kShapeHermiteAlt; }

// The tangent of the linear extension before the first key: K0's outgoing tangent
// with no previous key.
float tangentBefore(const EnvelopeKey& k0, const EnvelopeKey& k1) {
  if (k0.shape == kShapeTcb) {
    return (1.0f - k0.params[0]) * (1.0f - k0.params[1]) * (1.0f - k0.params[2]) *
           (k1.value - k0.value);
  }
  if (k0.shape == kShapeHermite || k0.shape == kShapeHermiteAlt) return k0.params[4];
  return 0.0f;
}

// The tangent of the linear extension after the last key: Kn's incoming tangent with
// no following key.
float tangentAfter(const EnvelopeKey& kp, const EnvelopeKey& kn) {
  if (kn.shape == kShapeTcb) {
    return (1.0f - kn.params[0]) * (1.0f - kn.params[1]) * (1.0f + kn.params[2]) *
           (kn.value - kp.value);
  }
  if (kn.shape == kShapeHermite || kn.shape == kShapeHermiteAlt) return kn.params[3];
  return 0.0f;
}

// value + (t - time) x tangent / span; a span of 0 (keys sharing one time) has no slope.
float extend(float value, std::int64_t t, std::int32_t time, float tangent, std::int64_t span) {
  if (span == 0) return value;
  return value + float(t - time) * tangent / float(span);
}

// Applies a repeating behaviour (2, 3, 4) to t; returns false for any other.
bool applyRepeat(std::uint16_t behavior, const EnvelopeKey& k0, const EnvelopeKey& kn,
                 std::int64_t* t, float* offset) {
  if (behavior != kBehaviorRepeat && behavior != kBehaviorOscillate &&
      behavior != kBehaviorOffsetRepeat) {
    return false;
  }
  const Wrapped64 w = wrap64(*t, k0.time, kn.time);
  *t = w.time;
  if (behavior == kBehaviorOscillate && w.periods % 2 != 0) {
    *t = std::int64_t(kn.time) - k0.time - w.time;
  } else if (behavior == kBehaviorOffsetRepeat) {
    *offset = (kn.value - k0.value) * float(w.periods);
  }
  return true;
}

// The Hermite curve from value to next with tangents out and in, at u in [0, 1].
[[gnu::always_inline]] inline float hermite(float u, float value, float next, float out, float in) {
  const float u2 = u * u;
  const float u3 = u2 * u;
  const float h2 = 3.0f * u2 - 2.0f * u3;
  const float h1 = 1.0f - h2;
  const float h4 = u3 - u2;
  const float h3 = h4 - u2 + u;
  return h1 * value + h2 * next + h3 * out + h4 * in;
}

// The tangents of a segment's ends (see outgoingTangent and incomingTangent).
inline float outgoing(const EnvelopeKey* key0, const EnvelopeKey* key1,
                      const EnvelopeKey* previous) {
  if (key0->shape == kShapeTcb) {
    const float tension = key0->params[0];
    const float continuity = key0->params[1];
    const float bias = key0->params[2];
    const float a = (1.0f - tension) * (1.0f + continuity) * (1.0f + bias);
    const float b = (1.0f - tension) * (1.0f - continuity) * (1.0f - bias);
    const float d = key1->value - key0->value;
    if (previous == nullptr) return b * d;
    const std::int64_t whole = std::int64_t(key1->time) - previous->time;
    if (whole == 0) return b * d;
    return ratio(std::int64_t(key1->time) - key0->time, whole) *
           (a * (key0->value - previous->value) + b * d);
  }
  if (key0->shape == kShapeHermite || key0->shape == kShapeHermiteAlt) {
    const std::int64_t whole = previous ? std::int64_t(key1->time) - previous->time : 0;
    if (whole == 0) return key0->params[4];
    return key0->params[4] * ratio(std::int64_t(key1->time) - key0->time, whole);
  }
  return 0.0f;
}

inline float incoming(const EnvelopeKey* key0, const EnvelopeKey* key1, const EnvelopeKey* next) {
  if (key1->shape == kShapeTcb) {
    const float tension = key1->params[0];
    const float continuity = key1->params[1];
    const float bias = key1->params[2];
    const float a = (1.0f - tension) * (1.0f - continuity) * (1.0f + bias);
    const float b = (1.0f - tension) * (1.0f + continuity) * (1.0f - bias);
    const float d = key1->value - key0->value;
    if (next == nullptr) return a * d;
    const std::int64_t whole = std::int64_t(next->time) - key0->time;
    if (whole == 0) return a * d;
    return ratio(std::int64_t(key1->time) - key0->time, whole) *
           (b * (next->value - key1->value) + a * d);
  }
  if (key1->shape == kShapeHermite || key1->shape == kShapeHermiteAlt) {
    const std::int64_t whole = next ? std::int64_t(next->time) - key0->time : 0;
    if (whole == 0) return key1->params[3];
    return key1->params[3] * ratio(std::int64_t(key1->time) - key0->time, whole);
  }
  return 0.0f;
}

// The tangents leaving key i and reaching key i + 1.
void segmentTangents(const Envelope& envelope, int i, float* out, float* in) {
  const int n = envelope.keyCount;
  const EnvelopeKey* previous = i >= 1 ? &envelope.keys[i - 1] : nullptr;
  const EnvelopeKey* next = i + 2 < n ? &envelope.keys[i + 2] : nullptr;
  *out = outgoing(&envelope.keys[i], &envelope.keys[i + 1], previous);
  *in = incoming(&envelope.keys[i], &envelope.keys[i + 1], next);
}

float segmentValue(const Envelope& envelope, int i, std::int64_t t) {
  const EnvelopeKey& key0 = envelope.keys[i];
  const EnvelopeKey& key1 = envelope.keys[i + 1];
  const std::int64_t span = std::int64_t(key1.time) - key0.time;
  if (span <= 0) return key0.value;  // a guard: a bracketing segment always moves forward
  const float u = ratio(t - key0.time, span);
  if (isHermite(key1.shape)) {
    float out = 0.0f;
    float in = 0.0f;
    segmentTangents(envelope, i, &out, &in);
    return hermite(u, key0.value, key1.value, out, in);
  }
  if (key1.shape == kShapeStepped) return key0.value;
  if (key1.shape == kShapeBezier) {
    const float x1 = key0.shape == kShapeBezier ? float(key0.time) + key0.params[2]
                                                : float(key0.time) + float(span) / 3.0f;
    const float x2 = float(key1.time) + key1.params[2];
    const float y1 = key0.value + key0.params[3];
    const float y2 = key1.value + key1.params[1];
    const float s = solveBezierParameter(float(key0.time), x1, x2, float(key1.time), float(t));
    return bezierPoint(key0.value, y1, y2, key1.value, s);
  }
  // Linear, and any shape above 5.
  return key0.value + u * (key1.value - key0.value);
}

// segmentValue from the prepared segment i: the same arithmetic on the same values.
inline float preparedValue(const Envelope& envelope, int i, std::int64_t t) {
  const EnvelopeSegment& segment = envelope.segments[i];
  if (!(segment.span > 0.0f)) return segment.value;
  const float u = float(t - segment.time) / segment.span;
  if (isHermite(segment.shape)) {
    return hermite(u, segment.value, segment.next, segment.out, segment.in);
  }
  if (segment.shape == kShapeStepped) return segment.value;
  if (segment.shape == kShapeBezier) return segmentValue(envelope, i, t);
  return segment.value + u * (segment.next - segment.value);
}

int findSegment64(const Envelope& envelope, std::int64_t t) {
  // The answer lies in 0 .. n - 2, so the search never looks at keys[mid + 1] past the end.
  int lo = 0;
  int hi = envelope.keyCount - 2;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    if (envelope.keys[mid].time > t) {
      hi = mid - 1;
    } else if (t < envelope.keys[mid + 1].time) {
      return mid;
    } else {
      lo = mid + 1;
    }
  }
  // Only keys out of order, or t outside the range, get here.
  if (lo > envelope.keyCount - 2) return envelope.keyCount - 2;
  return lo < 0 ? 0 : lo;
}

inline float valueInRange(const Envelope& envelope, std::int64_t t) {
  const int segment = envelope.keyCount == 2 ? 0 : findSegment64(envelope, t);
  return envelope.segments ? preparedValue(envelope, segment, t)
                           : segmentValue(envelope, segment, t);
}

bool repeats(std::uint16_t behavior) {
  return behavior >= kBehaviorRepeat && behavior <= kBehaviorOffsetRepeat;
}

// Reset, constant and linear give a value without going back into the keys.
bool holds(std::uint16_t behavior) {
  return behavior == kBehaviorReset || behavior == kBehaviorConstant || behavior == kBehaviorLinear;
}

// The value of a holding behaviour before the first key (`before`) or from the last on.
float heldValue(const Envelope& envelope, std::uint16_t behavior, std::int64_t t, bool before) {
  const int n = envelope.keyCount;
  const EnvelopeKey& k0 = envelope.keys[0];
  const EnvelopeKey& k1 = envelope.keys[1];
  const EnvelopeKey& kp = envelope.keys[n - 2];
  const EnvelopeKey& kn = envelope.keys[n - 1];
  if (behavior == kBehaviorReset) return 0.0f;
  if (before) {
    if (behavior == kBehaviorConstant) return k0.value;
    return extend(k0.value, t, k0.time, tangentBefore(k0, k1), std::int64_t(k1.time) - k0.time);
  }
  if (behavior == kBehaviorConstant) return kn.value;
  return extend(kn.value, t, kn.time, tangentAfter(kp, kn), std::int64_t(kn.time) - kp.time);
}

// The value at a time before the first key or from the last key on: the behaviours.
float valueOutside(const Envelope& envelope, std::int32_t time) {
  const int n = envelope.keyCount;
  const EnvelopeKey& k0 = envelope.keys[0];
  const EnvelopeKey& kn = envelope.keys[n - 1];
  std::int64_t t = time;
  float offset = 0.0f;
  if (t < k0.time) {
    if (holds(envelope.preBehavior)) return heldValue(envelope, envelope.preBehavior, t, true);
    applyRepeat(envelope.preBehavior, k0, kn, &t, &offset);
  }
  if (t >= kn.time) {
    if (holds(envelope.postBehavior)) return heldValue(envelope, envelope.postBehavior, t, false);
    applyRepeat(envelope.postBehavior, k0, kn, &t, &offset);
  }
  // Still outside the range: the value at its nearer end.
  if (t < k0.time) return k0.value + offset;
  if (t >= kn.time) return kn.value + offset;
  return valueInRange(envelope, t) + offset;
}

// The value of an envelope whose segments are prepared and whose key times rise (as the
// loader's are): what valueOutside and valueInRange give, from the segments.
float risingValue(const Envelope& envelope, std::int32_t time) {
  const int n = envelope.keyCount;
  const EnvelopeSegment* segments = envelope.segments;
  const std::int32_t firstTime = segments[0].time;
  const std::int32_t lastTime = segments[n - 2].end;
  std::int64_t t = time;
  float offset = 0.0f;  // inside the keys, an offset of 0 all the same
  if (time < firstTime || time >= lastTime) {
    const EnvelopeKey& k0 = envelope.keys[0];
    const EnvelopeKey& kn = envelope.keys[n - 1];
    if (t < firstTime) {
      const std::uint16_t pre = envelope.preBehavior;
      if (holds(pre)) return heldValue(envelope, pre, t, true);
      applyRepeat(pre, k0, kn, &t, &offset);
    }
    if (t >= lastTime) {
      const std::uint16_t post = envelope.postBehavior;
      if (holds(post)) return heldValue(envelope, post, t, false);
      applyRepeat(post, k0, kn, &t, &offset);
    }
    if (t < firstTime) return k0.value + offset;
    if (t >= lastTime) return kn.value + offset;
  }
  return preparedValue(envelope, n == 2 ? 0 : findSegment64(envelope, t), t) + offset;
}

// A repeating behaviour (2, 3, 4) at time t as applyRepeat works it out, with the stretch
// of times [start, end) round t over which it moves every time the same way: to
// shift + t, or (reflected) to shift - t. The key times must rise.
struct Repeat {
  std::int64_t time;
  float offset;
  std::int64_t start;
  std::int64_t end;
  std::int64_t shift;
  bool reflected;
};

Repeat repeatAt(std::uint16_t behavior, const EnvelopeKey& k0, const EnvelopeKey& kn,
                std::int64_t t) {
  const Wrapped64 w = wrap64(t, k0.time, kn.time);
  // The wrapped time is k0.time + (t mod range): the same period count and shift from one
  // multiple of the range to the next.
  const std::int64_t start = t - (w.time - k0.time);
  Repeat repeat = {
      w.time, 0.0f, start, start + (std::int64_t(kn.time) - k0.time), std::int64_t(k0.time) - start,
      false};
  if (behavior == kBehaviorOscillate && w.periods % 2 != 0) {
    repeat.time = std::int64_t(kn.time) - k0.time - w.time;
    repeat.shift = std::int64_t(kn.time) - k0.time - k0.time + start;
    repeat.reflected = true;
  } else if (behavior == kBehaviorOffsetRepeat) {
    repeat.offset = (kn.value - k0.value) * float(w.periods);
  }
  return repeat;
}

// The segment that holds t, a time in [first key, last key) of an envelope whose key times
// rise: `hint` (the one found last), else the next (time mostly moves forward), else the
// bisection's.
int risingSegment(const Envelope& envelope, std::int64_t t, std::uint32_t hint) {
  const int last = envelope.keyCount - 2;
  if (last == 0) return 0;
  const EnvelopeSegment* segments = envelope.segments;
  const int i = static_cast<int>(hint);
  if (i <= last && t >= segments[i].time) {
    if (t < segments[i].end) return i;
    if (i + 1 <= last && t < segments[i + 1].end) return i + 1;
  }
  return findSegment64(envelope, t);
}

// The piece over which a holding behaviour gives its value: every time before the first key
// (`before`), or from the last key on. Reset and constant hold one value; linear gives
// heldValue's line, which a span of 0 (not among rising keys) would make flat.
void holdPiece(const Envelope& envelope, std::uint16_t behavior, bool before, ChannelPiece* piece) {
  const int n = envelope.keyCount;
  const EnvelopeKey& k0 = envelope.keys[0];
  const EnvelopeKey& k1 = envelope.keys[1];
  const EnvelopeKey& kp = envelope.keys[n - 2];
  const EnvelopeKey& kn = envelope.keys[n - 1];
  ChannelPiece held;
  held.start = before ? INT64_MIN : std::int64_t(kn.time);
  held.end = before ? std::int64_t(k0.time) : INT64_MAX;
  held.kind = ChannelPiece::kHeld;
  if (behavior == kBehaviorReset) {
    held.offset = 0.0f;
  } else if (behavior == kBehaviorConstant) {
    held.offset = before ? k0.value : kn.value;
  } else {
    const std::int64_t span =
        before ? std::int64_t(k1.time) - k0.time : std::int64_t(kn.time) - kp.time;
    if (span == 0) return;
    held.kind = ChannelPiece::kLine;
    held.offset = before ? k0.value : kn.value;
    held.base = -std::int64_t(before ? k0.time : kn.time);
    held.sign = 1;
    held.slope = before ? tangentBefore(k0, k1) : tangentAfter(kp, kn);
    held.span = float(span);
  }
  *piece = held;
}

// The piece of segment i over [start, end), at time shift + t (shift - t when reflected),
// plus offset.
ChannelPiece segmentPiece(const Envelope& envelope, int i, std::int64_t start, std::int64_t end,
                          std::int64_t shift, bool reflected, float offset, bool inKeys) {
  const EnvelopeSegment& segment = envelope.segments[i];
  ChannelPiece piece;
  piece.start = start;
  piece.end = end;
  piece.base = shift - segment.time;
  piece.sign = reflected ? -1 : 1;
  piece.segment = static_cast<std::uint32_t>(i);
  piece.inKeys = inKeys;
  piece.value = segment.value;
  piece.next = segment.next;
  piece.out = segment.out;
  piece.in = segment.in;
  piece.span = segment.span;
  piece.offset = offset;
  if (!(segment.span > 0.0f) || segment.shape == kShapeStepped) {
    piece.kind = ChannelPiece::kHeld;
    piece.offset = segment.value + offset;  // preparedValue's, plus the offset
  } else if (isHermite(segment.shape)) {
    piece.kind = ChannelPiece::kHermite;
  } else if (segment.shape == kShapeBezier) {
    piece.kind = ChannelPiece::kBezier;
  } else {
    piece.kind = ChannelPiece::kLinear;
  }
  return piece;
}

// risingValue, working out as well the piece of times round `time` over which the value
// comes the same way; the piece is left empty where there is none to keep (a holding
// behaviour, a time left outside the keys, a time that both behaviours move).
[[gnu::noinline]] float risingValueAndPiece(const Envelope& envelope, std::int32_t time,
                                            ChannelPiece* piece) {
  const int n = envelope.keyCount;
  const EnvelopeSegment* segments = envelope.segments;
  const std::int32_t firstTime = segments[0].time;
  const std::int32_t lastTime = segments[n - 2].end;
  const std::uint32_t hint = piece->segment;
  piece->start = piece->end = 0;
  piece->period = 0;
  std::int64_t t = time;
  float offset = 0.0f;
  std::int64_t start = firstTime;
  std::int64_t end = lastTime;
  std::int64_t shift = 0;
  bool reflected = false;
  bool keep = true;
  bool moved = false;
  std::int64_t period = 0;
  if (time < firstTime || time >= lastTime) {
    const EnvelopeKey& k0 = envelope.keys[0];
    const EnvelopeKey& kn = envelope.keys[n - 1];
    start = INT64_MIN;
    end = INT64_MAX;
    auto repeat = [&](std::uint16_t behavior) {
      const Repeat applied = repeatAt(behavior, k0, kn, t);
      t = applied.time;
      offset = applied.offset;
      start = std::max(start, applied.start);
      end = std::min(end, applied.end);
      shift = applied.shift;
      reflected = applied.reflected;
      moved = true;
    };
    if (t < firstTime) {
      const std::uint16_t pre = envelope.preBehavior;
      if (holds(pre)) {
        holdPiece(envelope, pre, true, piece);
        return heldValue(envelope, pre, t, true);
      }
      end = firstTime;
      if (repeats(pre)) repeat(pre);
    }
    if (t >= lastTime) {
      const std::uint16_t post = envelope.postBehavior;
      if (holds(post)) {
        if (!moved) holdPiece(envelope, post, false, piece);
        return heldValue(envelope, post, t, false);
      }
      if (moved) {
        keep = false;
      } else {
        start = lastTime;
        // Repeat and oscillate give the same values again a whole period later (offset
        // repeat adds to them).
        const std::int64_t range = std::int64_t(kn.time) - k0.time;
        if (post == kBehaviorRepeat) period = range;
        if (post == kBehaviorOscillate) period = 2 * range;
      }
      if (repeats(post)) repeat(post);
    }
    if (t < firstTime) return k0.value + offset;
    if (t >= lastTime) return kn.value + offset;
  }
  const int i = risingSegment(envelope, t, hint);
  const float value = preparedValue(envelope, i, t) + offset;
  if (keep) {
    // Where the moved time stays inside segment i.
    const EnvelopeSegment& segment = segments[i];
    if (reflected) {
      start = std::max(start, shift - segment.end + 1);
      end = std::min(end, shift - segment.time + 1);
    } else {
      start = std::max(start, segment.time - shift);
      end = std::min(end, segment.end - shift);
    }
    *piece = segmentPiece(envelope, i, start, end, shift, reflected, offset, !moved);
    piece->period = period;
  }
  return value;
}

// The value of a piece at a time inside it: preparedValue's arithmetic (or extend's), for
// every kind but kBezier, which gives false.
[[gnu::always_inline]] inline bool simpleValueInPiece(const ChannelPiece& piece, std::int64_t t,
                                                      float* value) {
  const std::int64_t x = piece.base + piece.sign * t;
  if (piece.kind == ChannelPiece::kHermite) [[likely]] {
    *value =
        hermite(float(x) / piece.span, piece.value, piece.next, piece.out, piece.in) + piece.offset;
    return true;
  }
  switch (piece.kind) {
    case ChannelPiece::kLinear:
      *value = (piece.value + float(x) / piece.span * (piece.next - piece.value)) + piece.offset;
      return true;
    case ChannelPiece::kHeld:
      *value = piece.offset;
      return true;
    case ChannelPiece::kLine:
      *value = piece.offset + float(x) * piece.slope / piece.span;
      return true;
    default:
      return false;
  }
}

// The value of a piece at a time inside it.
inline float valueInPiece(const Envelope& envelope, const ChannelPiece& piece, std::int64_t t) {
  float value;
  if (simpleValueInPiece(piece, t, &value)) return value;
  const int i = static_cast<int>(piece.segment);
  const std::int64_t x = piece.base + piece.sign * t;
  return preparedValue(envelope, i, x + envelope.segments[i].time) + piece.offset;
}

// Moves a piece with a period on by the whole periods that bring it round t; false when
// none does.
bool movePiece(ChannelPiece* piece, std::int64_t t) {
  if (piece->period <= 0 || t < piece->end) return false;
  const std::int64_t move = (t - piece->start) / piece->period * piece->period;
  if (t >= piece->end + move) return false;
  piece->start += move;
  piece->end += move;
  piece->base -= piece->sign * move;
  return true;
}

// risingValueAndPiece, from a piece with a period moved on by whole periods when that
// brings it round t: the piece, or the one before it (`other`), as an oscillation takes
// its two in turn. A piece with a period that a new one replaces becomes `other`.
[[gnu::noinline]] float repeatingValueAndPiece(const Envelope& envelope, std::int32_t time,
                                               ChannelPiece* piece, ChannelPiece* other) {
  const std::int64_t t = time;
  if (movePiece(piece, t)) return valueInPiece(envelope, *piece, t);
  if (movePiece(other, t)) {
    std::swap(*piece, *other);
    return valueInPiece(envelope, *piece, t);
  }
  if (piece->period > 0) *other = *piece;
  return risingValueAndPiece(envelope, time, piece);
}

// A rising channel's value at t, from its piece when t lies in it, else from the next
// piece, which replaces it (see repeatingValueAndPiece for `other`).
float pieceValue(const Envelope& envelope, std::int32_t time, ChannelPiece* piece,
                 ChannelPiece* other) {
  const std::int64_t t = time;
  if (t >= piece->start && t < piece->end) return valueInPiece(envelope, *piece, t);
  if (piece->inKeys && t >= piece->end) {
    // On to the next segment (it starts where this one ends), as time mostly moves.
    const std::uint32_t next = piece->segment + 1;
    if (next + 1 < envelope.keyCount && t < envelope.segments[next].end) {
      *piece = segmentPiece(envelope, static_cast<int>(next), piece->end,
                            envelope.segments[next].end, 0, false, 0.0f, true);
      return valueInPiece(envelope, *piece, t);
    }
  }
  return repeatingValueAndPiece(envelope, time, piece, other);
}

inline float envelopeValue(const Envelope& envelope, std::int32_t time) {
  if (envelope.rising && envelope.segments) return risingValue(envelope, time);
  const int n = envelope.keyCount;
  if (n == 0 || envelope.keys == nullptr) return 0.0f;
  if (n == 1) return envelope.keys[0].value;
  // Inside the keys (as most times are): no behaviour applies.
  if (time >= envelope.keys[0].time && time < envelope.keys[n - 1].time) {
    return valueInRange(envelope, time) + 0.0f;  // as with an offset of 0 outside
  }
  return valueOutside(envelope, time);
}

// The value of channel animated[k] of a prepared motion at t: pieceValue for a rising
// channel, else the envelope's (the piece of such a channel stays empty). Out of line, so
// that the evaluation of every channel keeps to the few registers its common case needs.
[[gnu::noinline]] float channelPieceValue(Motion* motion, int k, std::int32_t time) {
  MotionState& state = motion->state;
  const Envelope& envelope = motion->envelopes[state.animated[k]];
  if (k >= state.risingCount) return envelopeValue(envelope, time);
  return pieceValue(envelope, time, &state.pieces[k], &state.otherPieces[k]);
}

// The same, with a piece of any kind but kBezier that holds t worked out here.
[[gnu::always_inline]] inline float animatedValue(Motion* motion, int k, std::int32_t time) {
  const ChannelPiece& piece = motion->state.pieces[k];
  const std::int64_t t = time;
  float value;
  if (t >= piece.start && t < piece.end && simpleValueInPiece(piece, t, &value)) return value;
  return channelPieceValue(motion, k, time);
}

}  // namespace

void prepareEnvelope(Envelope* envelope) {
  delete[] envelope->segments;
  envelope->segments = nullptr;
  envelope->rising = false;
  const int n = envelope->keys ? envelope->keyCount : 0;
  if (n < 2) return;
  auto* segments = new (std::nothrow) EnvelopeSegment[std::size_t(n - 1)];
  if (!segments) return;
  bool rising = true;
  for (int i = 0; i + 1 < n; ++i) {
    const EnvelopeKey& key0 = envelope->keys[i];
    const EnvelopeKey& key1 = envelope->keys[i + 1];
    EnvelopeSegment& segment = segments[i];
    segment.time = key0.time;
    segment.end = key1.time;
    rising = rising && key1.time > key0.time;
    const std::int64_t span = std::int64_t(key1.time) - key0.time;
    segment.span = span > 0 ? float(span) : 0.0f;
    segment.shape = key1.shape;
    segment.value = key0.value;
    segment.next = key1.value;
    segmentTangents(*envelope, i, &segment.out, &segment.in);
  }
  envelope->segments = segments;
  envelope->rising = rising;
}

WrappedTime wrapTime(std::int32_t v, std::int32_t lo, std::int32_t hi) {
  const Wrapped64 w = wrap64(v, lo, hi);
  return {static_cast<std::int32_t>(w.time), static_cast<std::int32_t>(w.periods)};
}

int findSegment(const Envelope* envelope, std::int32_t t) { return findSegment64(*envelope, t); }

float outgoingTangent(const EnvelopeKey* key0, const EnvelopeKey* key1,
                      const EnvelopeKey* previous) {
  return outgoing(key0, key1, previous);
}

float incomingTangent(const EnvelopeKey* key0, const EnvelopeKey* key1, const EnvelopeKey* next) {
  return incoming(key0, key1, next);
}

float bezierPoint(float x0, float x1, float x2, float x3, float s) {
  const float c = 3.0f * (x1 - x0);
  const float b = 3.0f * (x2 - x1) - c;
  const float a = x3 - x0 - c - b;
  return a * s * s * s + b * s * s + c * s + x0;
}

float solveBezierParameter(float x0, float x1, float x2, float x3, float target) {
  float lo = 0.0f;
  float hi = 1.0f;
  float m = 0.5f;
  for (int i = 0; i < kMaxBezierHalvings; ++i) {
    m = lo + (hi - lo) * 0.5f;
    const float x = bezierPoint(x0, x1, x2, x3, m);
    if (!(std::fabs(target - x) > kBezierTolerance)) break;
    if (m <= lo || m >= hi) break;  // the interval no longer shrinks
    if (x > target) {
      hi = m;
    } else {
      lo = m;
    }
  }
  return m;
}

float evaluateEnvelope(const Envelope* envelope, std::int32_t time) {
  return envelopeValue(*envelope, time);
}

namespace {

// The channels that each part of the local matrix takes, as bits 1 << channel.
constexpr unsigned kPositionChannels = 0x007;
constexpr unsigned kRotationChannels = 0x038;
constexpr unsigned kScaleChannels = 0x1C0;

// A channel's value at t as the local matrix takes it.
float channelValue(const Envelope& envelope, int c, std::int32_t t) {
  if (envelope.keyCount == 0) return c >= 6 ? 1.0f : 0.0f;
  if (envelope.keyCount == 1 && envelope.keys) return envelope.keys[0].value;  // at every time
  return evaluateEnvelope(&envelope, t);
}

bool hasPivot(const Motion& motion) {
  return motion.pivot[0] != 0.0f || motion.pivot[1] != 0.0f || motion.pivot[2] != 0.0f;
}

void computeLocalMatrix(Motion* motion, std::int32_t t) {
  float channel[kEnvelopeChannels];
  for (int c = 0; c < kEnvelopeChannels; ++c) channel[c] = channelValue(motion->envelopes[c], c, t);
  D3DXMATRIX r;
  D3DXMatrixRotationYawPitchRoll(&r, channel[4], channel[3], channel[5]);
  // translation(-pivot) x scaling x rotation x translation, multiplied out: the rows of the
  // rotation scaled, and the pivot brought through them. The sums run in the order of the
  // matrix products, so the result is theirs.
  const float sx = channel[6];
  const float sy = channel[7];
  const float sz = channel[8];
  const float mx = -motion->pivot[0] * sx;
  const float my = -motion->pivot[1] * sy;
  const float mz = -motion->pivot[2] * sz;
  // A pivot of zero brings nothing through (translation(0) is the identity): its terms are 0.
  const bool pivot = hasPivot(*motion);
  const float terms[3] = {pivot ? mx * r._11 + my * r._21 + mz * r._31 : 0.0f,
                          pivot ? mx * r._12 + my * r._22 + mz * r._32 : 0.0f,
                          pivot ? mx * r._13 + my * r._23 + mz * r._33 : 0.0f};
  motion->localMatrix = {
      {{sx * r._11, sx * r._12, sx * r._13, 0.0f,  //
        sy * r._21, sy * r._22, sy * r._23, 0.0f,  //
        sz * r._31, sz * r._32, sz * r._33, 0.0f,  //
        terms[0] + channel[0], terms[1] + channel[1], terms[2] + channel[2], 1.0f}}};
}

#if defined(__SSE2__)
// Element j of v in every lane, by an integer shuffle: one instruction that leaves v as it is.
template <int j>
__m128 splat(__m128 v) {
  return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), j * 0x55));
}
#endif

// computeLocalMatrix for a prepared motion, from the channel values it keeps: the parts
// of the matrix that the `changed` channels take, by the same arithmetic (with SSE, each
// lane's operations are those of one element, in the same order).
void composeLocalMatrix(Motion* motion, unsigned changed) {
  MotionState& state = motion->state;
  const float* channel = state.channels;
  if (changed & kRotationChannels) {
    // Its fourth row and column stay the identity's.
    tolvanne::d3dx9::setRotationYawPitchRoll(&state.rotation, channel[4], channel[3], channel[5]);
  }
  const bool linearChanged = (changed & (kRotationChannels | kScaleChannels)) != 0;
#if defined(__SSE2__)
  float* local = &motion->localMatrix.m[0][0];
  const __m128 firstThree = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
  if (linearChanged) {
    const D3DXMATRIX& r = state.rotation;  // its fourth column is 0
    const __m128 row1 = _mm_loadu_ps(r.m[0]);
    const __m128 row2 = _mm_loadu_ps(r.m[1]);
    const __m128 row3 = _mm_loadu_ps(r.m[2]);
    const __m128 scale = _mm_loadu_ps(channel + 5);  // x, y, z in lanes 1 to 3
    _mm_storeu_ps(local, _mm_and_ps(_mm_mul_ps(splat<1>(scale), row1), firstThree));
    _mm_storeu_ps(local + 4, _mm_and_ps(_mm_mul_ps(splat<2>(scale), row2), firstThree));
    _mm_storeu_ps(local + 8, _mm_and_ps(_mm_mul_ps(splat<3>(scale), row3), firstThree));
    if (state.hasPivot) {  // else the terms stay 0
      const __m128 scaled = _mm_mul_ps(_mm_loadu_ps(state.negatedPivot), scale);
      const __m128 terms = _mm_add_ps(
          _mm_add_ps(_mm_mul_ps(splat<1>(scaled), row1), _mm_mul_ps(splat<2>(scaled), row2)),
          _mm_mul_ps(splat<3>(scaled), row3));
      _mm_storeu_ps(state.pivotTerms, terms);
    }
  }
  // Row 4: the pivot terms plus the position, and 1.
  const __m128 row4 = _mm_add_ps(_mm_loadu_ps(state.pivotTerms), _mm_loadu_ps(channel));
  _mm_storeu_ps(local + 12,
                _mm_or_ps(_mm_and_ps(row4, firstThree), _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f)));
#else
  D3DXMATRIX& local = motion->localMatrix;
  if (linearChanged) {
    const D3DXMATRIX& r = state.rotation;
    const float sx = channel[6];
    const float sy = channel[7];
    const float sz = channel[8];
    // -pivot x scale, brought through the rotation below.
    const float mx = state.negatedPivot[1] * sx;
    const float my = state.negatedPivot[2] * sy;
    const float mz = state.negatedPivot[3] * sz;
    local = {{{sx * r._11, sx * r._12, sx * r._13, 0.0f,  //
               sy * r._21, sy * r._22, sy * r._23, 0.0f,  //
               sz * r._31, sz * r._32, sz * r._33, 0.0f,  //
               0.0f, 0.0f, 0.0f, 1.0f}}};
    if (state.hasPivot) {  // else the terms stay 0
      state.pivotTerms[0] = mx * r._11 + my * r._21 + mz * r._31;
      state.pivotTerms[1] = mx * r._12 + my * r._22 + mz * r._32;
      state.pivotTerms[2] = mx * r._13 + my * r._23 + mz * r._33;
    }
  }
  local._41 = state.pivotTerms[0] + channel[0];
  local._42 = state.pivotTerms[1] + channel[1];
  local._43 = state.pivotTerms[2] + channel[2];
#endif
}

// Evaluates a prepared motion's channels at t and brings its local matrix up to date;
// true when the matrix changed (a value changed in any of its bits).
bool updatePreparedLocalMatrix(Motion* motion, std::int32_t t) {
  MotionState& state = motion->state;
  unsigned changed = 0;
  const int count = state.animatedCount;
  for (int k = 0; k < count; ++k) {
    const int c = state.animated[k];
    const float value = animatedValue(motion, k, t);
    if (std::bit_cast<std::uint32_t>(value) != std::bit_cast<std::uint32_t>(state.channels[c])) {
      state.channels[c] = value;
      changed |= state.animatedBits[k];
    }
  }
  if (!state.current) {
    changed = kPositionChannels | kRotationChannels | kScaleChannels;
    state.current = true;
  }
  if (changed == 0) return false;
  composeLocalMatrix(motion, changed);
  return true;
}

// worldMatrix = inverseRestMatrix x chainMatrix; most motions have no rest pose, and the
// identity leaves the chain as it is.
void updateWorldFromChain(Motion* motion) {
  const bool identity =
      motion->state.prepared
          ? motion->state.restIsIdentity
          : std::memcmp(&motion->inverseRestMatrix, &kIdentityMatrix, sizeof kIdentityMatrix) == 0;
  if (identity) {
    motion->worldMatrix = motion->chainMatrix;
  } else {
    D3DXMatrixMultiply(&motion->worldMatrix, &motion->inverseRestMatrix, &motion->chainMatrix);
  }
}

// out = a x b for matrices whose fourth column is (0, 0, 0, 1), as local matrices and their
// chains are: D3DXMatrixMultiply's sums without the terms a[i][3] x b[3] that are zero
// (rows 1 to 3), so the result is the same but for the sign of an element that is zero.
// Row 4 keeps its fourth term, b's row 4.
void multiplyAffine(D3DXMATRIX* out, const D3DXMATRIX& a, const D3DXMATRIX& b) {
#if defined(__SSE2__)
  const __m128 b0 = _mm_loadu_ps(b.m[0]);
  const __m128 b1 = _mm_loadu_ps(b.m[1]);
  const __m128 b2 = _mm_loadu_ps(b.m[2]);
  const __m128 b3 = _mm_loadu_ps(b.m[3]);
  const __m128 firstThree = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
  auto row = [&](int i) {
    const __m128 ai = _mm_loadu_ps(a.m[i]);
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(splat<0>(ai), b0), _mm_mul_ps(splat<1>(ai), b1)),
                      _mm_mul_ps(splat<2>(ai), b2));
  };
  const __m128 r0 = _mm_and_ps(row(0), firstThree);
  const __m128 r1 = _mm_and_ps(row(1), firstThree);
  const __m128 r2 = _mm_and_ps(row(2), firstThree);
  const __m128 r3 = _mm_add_ps(row(3), b3);
  _mm_storeu_ps(out->m[0], r0);
  _mm_storeu_ps(out->m[1], r1);
  _mm_storeu_ps(out->m[2], r2);
  _mm_storeu_ps(out->m[3], r3);
#else
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) {
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
      if (i == 3) r.m[i][j] += b.m[3][j];
    }
    r.m[i][3] = i == 3 ? 1.0f : 0.0f;
  }
  *out = r;
#endif
}

void walkChain(Motion* motion) {
  // The chain starts with the motion's own matrix (the identity times it).
  D3DXMATRIX chain = motion->localMatrix;
  int steps = 1;
  for (const Motion* q = motion->parent; q != nullptr && steps < kMaxChainLength; q = q->parent) {
    D3DXMatrixMultiply(&chain, &chain, &q->localMatrix);
    ++steps;
  }
  motion->chainMatrix = chain;
  updateWorldFromChain(motion);
}

}  // namespace

void updateLocalMatrix(Motion* motion, std::int32_t t) {
  computeLocalMatrix(motion, t);
  motion->state.current = false;  // the next evaluation works out everything again
}

void updateWorldMatrix(Motion* motion) {
  walkChain(motion);
  motion->state.current = false;
}

void prepareMotion(Motion* motion) {
  MotionState& state = motion->state;
  state = MotionState{};
  std::uint8_t others[kEnvelopeChannels];
  int otherCount = 0;
  for (int c = 0; c < kEnvelopeChannels; ++c) {
    Envelope& envelope = motion->envelopes[c];
    prepareEnvelope(&envelope);
    if (envelope.keyCount >= 2 && envelope.keys) {
      if (envelope.rising && envelope.segments) {
        state.animated[state.risingCount++] = static_cast<std::uint8_t>(c);
      } else {
        others[otherCount++] = static_cast<std::uint8_t>(c);
      }
    } else {
      state.channels[c] = channelValue(envelope, c, 0);  // the same at every time
    }
  }
  state.animatedCount = state.risingCount;
  for (int k = 0; k < otherCount; ++k) state.animated[state.animatedCount++] = others[k];
  for (int k = 0; k < state.animatedCount; ++k) state.animatedBits[k] = 1u << state.animated[k];
  state.restIsIdentity =
      std::memcmp(&motion->inverseRestMatrix, &kIdentityMatrix, sizeof kIdentityMatrix) == 0;
  state.hasPivot = hasPivot(*motion);
  for (int axis = 0; axis < 3; ++axis) state.negatedPivot[1 + axis] = -motion->pivot[axis];
  state.prepared = true;
}

int evaluateMotions(std::int32_t elapsedMs, SceneData* scene) {
  const int result = elapsedMs >= kTimelineLengthMs ? 2 : 0;
  const std::int32_t t = result == 2 ? kTimelineLengthMs : elapsedMs;
  const int count = scene->motions ? scene->motionCount : 0;
  Motion* const motions = scene->motions;
  // chainChanged first says whether the local matrix changed.
  for (int i = 0; i < count; ++i) {
    Motion* motion = &motions[i];
    if (motion->state.prepared) {
      motion->state.chainChanged = updatePreparedLocalMatrix(motion, t);
    } else {
      computeLocalMatrix(motion, t);
      motion->state.chainChanged = true;
    }
  }
  for (int i = 0; i < count; ++i) {
    Motion* motion = &motions[i];
    MotionState& state = motion->state;
    const Motion* parent = motion->parent;
    if (parent == nullptr) {
      if (!state.chainChanged) continue;
      motion->chainMatrix = motion->localMatrix;
    } else if (std::less_equal<>()(motions, parent) && std::less<>()(parent, motion)) {
      // The parent's chain is formed already: this one is the local matrix times it.
      if (!state.chainChanged && !parent->state.chainChanged) continue;
      state.chainChanged = true;
      multiplyAffine(&motion->chainMatrix, motion->localMatrix, parent->chainMatrix);
    } else {
      // A parent later in the array (or a cycle): the whole walk, whatever changed.
      state.chainChanged = true;
      walkChain(motion);
      continue;
    }
    updateWorldFromChain(motion);
  }
  return result;
}
