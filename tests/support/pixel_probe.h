// Reading pixels of an image (a back buffer read back, or a PNG file) in tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/d3d9/device_queries.h"

namespace tolvanne::test {

struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;
};

struct Image {
  int width = 0;
  int height = 0;
  int channels = 4;                  // 3 (RGB) or 4 (RGBA)
  std::vector<std::uint8_t> pixels;  // rows top first

  Rgba at(int x, int y) const;
};

Image imageOf(const d3d9::BackBufferImage& backBuffer);

// Whether pixel (x, y) matches within tolerance per channel (alpha only for RGBA).
::testing::AssertionResult pixelMatches(const Image& image, int x, int y, Rgba expected,
                                        int tolerance);
void expectPixel(const Image& image, int x, int y, Rgba expected, int tolerance = 0);

}  // namespace tolvanne::test
