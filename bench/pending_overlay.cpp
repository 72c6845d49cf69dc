// Placeholders until the overlay lands: nothing drawn.
#include "bench/score_overlay.h"

void drawScoreOverlay(AppState*) {}
void drawFade(AppState*, std::int32_t) {}
std::int32_t decimalDigit(std::int32_t n, std::uint32_t value) {
  if (n == 0) return 0;
  for (std::int32_t i = 1; i < n; ++i) value /= 10;
  return static_cast<std::int32_t>(value % 10);
}
