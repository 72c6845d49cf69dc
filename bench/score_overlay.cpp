/*
 * Draws the score overlay from the chip sprite sheet: three fixed label cut-outs, then three rows
 * of digits cut from a strip on the same sheet. drawRow reads each place through decimalDigit,
 * highest place first. drawFade lays a full-screen background quad whose alpha fades each pass in
 * and out.
 */
#include "bench/score_overlay.h"

#include "render/sprite.h"

namespace {

constexpr D3DCOLOR kOpaqueWhite = 0xFFFFFFFF;

struct Label {
  RECT source;
  float x;
  float y;
};

constexpr Label kLabels[] = {{{0, 0, 274, 77}, 8.0f, 8.0f},
                             {{0, 78, 272, 172}, 519.0f, 498.0f},
                             {{0, 172, 91, 230}, 609.0f, 12.0f}};

constexpr int kDigitPlaces = 6;
constexpr float kUnitsX = 776.0f;
constexpr float kDigitWidth = 14.0f;
constexpr RECT kBackgroundRect = {0, 0, 800, 600};

// Digit d is the 14 x 18 cell starting at x = 91 + 14d; digit 3, for example, spans 133..147.
RECT digitRect(std::int32_t digit) { return {91 + 14 * digit, 172, 105 + 14 * digit, 190}; }

void drawDigit(AppState* app, std::int32_t digit, float x, float y) {
  RECT source = digitRect(digit);
  drawSprite(&source, kOpaqueWhite, app->device, app->chipTexture, 0, x, y);
}

// Six places right-aligned on the units place, leading zeros suppressed; rows with a
// fallback show a single 0 when no digit was drawn.
void drawRow(AppState* app, std::int32_t value, float y, bool zeroFallback) {
  bool started = false;
  // pos is the power of ten, drawn at 776 - 14 pos: for 4070 places 5 and 4 are skipped, then 4,
  // 0, 7, 0 land at 734, 748, 762, 776; larger values show only their low six digits.
  for (int pos = kDigitPlaces - 1; pos >= 0; --pos) {
    std::int32_t digit = decimalDigit(pos + 1, static_cast<std::uint32_t>(value));
    if (digit >= 1) {
      started = true;
    } else if (!started) {
      continue;
    }
    drawDigit(app, digit, kUnitsX - kDigitWidth * static_cast<float>(pos), y);
  }
  if (zeroFallback && !started) drawDigit(app, 0, kUnitsX, y);
}

}  // namespace

std::int32_t decimalDigit(std::int32_t n, std::uint32_t value) {
  if (n <= 0) return 0;
  // Stopping once value reaches 0 only saves divisions, since every higher place is then 0.
  for (std::int32_t i = 1; i < n && value != 0; ++i) value /= 10;
  return static_cast<std::int32_t>(value % 10);
}

void drawScoreOverlay(AppState* app) {
  for (const Label& label : kLabels) {
    drawSprite(&label.source, kOpaqueWhite, app->device, app->chipTexture, 0, label.x, label.y);
  }
  drawRow(app, app->currentScore, 11.0f, false);
  drawRow(app, app->averageScore, 31.0f, true);
  drawRow(app, app->bestScore, 51.0f, true);
}

void drawFade(AppState* app, std::int32_t elapsedMs) {
  std::int32_t alpha = 0;
  // Alpha falls from 255 at 0 ms to 0 at 1000 ms (127 at 500) and rises from 32500 ms to 255 at
  // 33500; at 1000 to 32500 ms inclusive nothing is drawn, and the colour channels are 0.
  if (elapsedMs < 1000) {
    alpha = static_cast<std::int32_t>(255.0 - static_cast<double>(elapsedMs) / 1000.0 * 255.0);
    if (alpha >= 255) alpha = 255;  // a clock that stepped back
  } else if (elapsedMs > 32500) {
    alpha = static_cast<std::int32_t>(static_cast<double>(elapsedMs - 32500) / 1000.0 * 255.0);
    if (alpha >= 255) alpha = 255;
  } else {
    return;
  }
  drawSprite(&kBackgroundRect, static_cast<D3DCOLOR>(alpha) << 24, app->device,
             app->backgroundTexture, 1, 0.0f, 0.0f);
}
