// Motion evaluation costs: evaluateMotions per frame for 64 motions with 20 keys in each
// of their nine channels, and one envelope evaluation against its key count (the key
// search is a bisection, so the cost should grow with the logarithm of the count).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "scene/motion_evaluation.h"

namespace {

// Keys every `step` ms from 0, values zig-zagging, shapes cycling through all six.
std::vector<EnvelopeKey> makeKeys(int count, std::int32_t step, int seed) {
  std::vector<EnvelopeKey> keys(count);
  for (int i = 0; i < count; ++i) {
    EnvelopeKey& k = keys[i];
    k.time = i * step;
    k.value = float((i * 7 + seed) % 13) * 0.25f;
    k.shape = static_cast<std::uint16_t>((i + seed) % 6);
    k.params[0] = 0.1f;
    k.params[1] = -0.2f;
    k.params[2] = step / 4.0f;  // Bezier handle times; TCB bias is harmless
    k.params[3] = 0.5f;
    k.params[4] = 0.5f;
  }
  return keys;
}

struct MotionScene {
  std::vector<Motion> motions;
  std::vector<std::vector<EnvelopeKey>> keys;
  SceneData scene;

  MotionScene(int motionCount, int keysPerChannel) : motions(motionCount) {
    const std::int32_t step = kTimelineLengthMs / (keysPerChannel - 1);
    keys.reserve(std::size_t(motionCount) * kEnvelopeChannels);
    for (int m = 0; m < motionCount; ++m) {
      for (int c = 0; c < kEnvelopeChannels; ++c) {
        keys.push_back(makeKeys(keysPerChannel, step, m * 9 + c));
        Envelope& e = motions[m].envelopes[c];
        e.keyCount = static_cast<std::uint16_t>(keysPerChannel);
        e.keys = keys.back().data();
        e.preBehavior = kBehaviorConstant;
        e.postBehavior = kBehaviorConstant;
      }
      // Chains eight deep: 0 <- 1 <- ... <- 7, 8 <- 9 <- ..., and so on.
      if (m % 8 != 0) {
        motions[m].parentIndex = static_cast<std::uint16_t>(m - 1);
        motions[m].parent = &motions[m - 1];
      }
    }
    scene.motionCount = static_cast<std::uint16_t>(motionCount);
    scene.motions = motions.data();
  }
};

void BM_EvaluateMotions_64Motions_20KeysPerChannel(benchmark::State& state) {
  MotionScene s(64, 20);
  std::int32_t t = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(evaluateMotions(t, &s.scene));
    benchmark::ClobberMemory();
    t = (t + 17) % kTimelineLengthMs;  // a new time every frame, as the frame loop does
  }
  state.SetLabel("per frame");
}
BENCHMARK(BM_EvaluateMotions_64Motions_20KeysPerChannel)->Unit(benchmark::kMicrosecond);

void BM_EvaluateEnvelope_KeyCount(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<EnvelopeKey> keys = makeKeys(count, 10, 3);
  for (EnvelopeKey& k : keys) k.shape = kShapeLinear;  // the search, not the curve
  Envelope e;
  e.keyCount = static_cast<std::uint16_t>(count);
  e.keys = keys.data();
  e.preBehavior = e.postBehavior = kBehaviorRepeat;
  const std::int32_t span = (count - 1) * 10;
  std::uint32_t random = 12345;
  for (auto _ : state) {
    random = random * 1664525u + 1013904223u;
    benchmark::DoNotOptimize(evaluateEnvelope(&e, static_cast<std::int32_t>(random % span)));
  }
  state.SetComplexityN(count);
}
BENCHMARK(BM_EvaluateEnvelope_KeyCount)
    ->RangeMultiplier(4)
    ->Range(4, 65535)
    ->Complexity(benchmark::oLogN);

}  // namespace

BENCHMARK_MAIN();
