// One frame of the benchmark: the timeline, the pass score and the morph pulse.
#pragma once

#include <cstdint>

#include "app/app_state.h"

constexpr std::int16_t LayerDrawOrder[27] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                             14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 25, 29, 33};

// Draws one frame and keeps the scores: 1 to go on, 0 when Esc is down.
int renderFrame(AppState* app);

// When each step of a frame ended, in steady-clock nanoseconds.
struct FramePhaseTimes {
  std::int64_t start = 0;
  std::int64_t evaluated = 0;  // motions and score
  std::int64_t camera = 0;
  std::int64_t submitted = 0;  // Clear to EndScene: every draw call
  std::int64_t presented = 0;  // Present returned
};

// While `record` is set, renderFrame writes its phase times there; null (the start)
// turns that off.
void setFramePhaseRecord(FramePhaseTimes* record);

// The weight of the random morph pulse at `now` (ms of the timer), 0..1. Its draws
// come from the program's classicRand sequence, so the first pulse starts on the fourth
// draw.
float nextMorphWeight(AppState* app, std::uint32_t now);

// The same with the random source given (values 0..32767, like classicRand).
float nextMorphWeightWith(AppState* app, std::uint32_t now, int (*random)());

// frames x 100 000 / 33 500, truncated.
std::int32_t passScore(std::int32_t frames);

// Folds the finished pass into the totals and starts the next at `now`.
void closePass(AppState* app, std::uint32_t now);
