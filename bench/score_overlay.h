// The labels and the three scores over the picture, and the fades of each pass.
#pragma once

#include <cstdint>

#include "app/app_state.h"

// Labels and the current, average and best rows.
void drawScoreOverlay(AppState* app);

// The black fade quad of the first and last second of the pass, if any.
void drawFade(AppState* app, std::int32_t elapsedMs);

// The n-th decimal digit of value (1 = units); 0 when n is 0.
std::int32_t decimalDigit(std::int32_t n, std::uint32_t value);
