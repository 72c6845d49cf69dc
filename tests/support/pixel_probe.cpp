/*
 * Reads single pixels from back buffers and decoded images, and turns a pixel comparison into a
 * gtest assertion whose failure message names both colours.
 */
#include "tests/support/pixel_probe.h"

#include <cstdlib>

namespace tolvanne::test {

Rgba Image::at(int x, int y) const {
  // Rows are packed with no padding: in a 4-wide RGB image, pixel (2, 1) starts at byte (1 * 4 +
  // 2) * 3 = 18. Three-channel images read as opaque.
  std::size_t at = (static_cast<std::size_t>(y) * width + x) * channels;
  return {pixels[at], pixels[at + 1], pixels[at + 2],
          channels == 4 ? pixels[at + 3] : std::uint8_t{255}};
}

Image imageOf(const d3d9::BackBufferImage& backBuffer) {
  return {backBuffer.width, backBuffer.height, 4, backBuffer.rgba};
}

::testing::AssertionResult pixelMatches(const Image& image, int x, int y, Rgba expected,
                                        int tolerance) {
  // The bounds check has to come before at(), which reads without one.
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) {
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is outside the "
                                         << image.width << "x" << image.height << " image";
  }
  Rgba actual = image.at(x, y);
  // Compares the absolute difference per channel: actual 100 against expected 103 passes with
  // tolerance 3 and fails with 2.
  auto near = [&](int a, int b) { return std::abs(a - b) <= tolerance; };
  bool match = near(actual.r, expected.r) && near(actual.g, expected.g) &&
               near(actual.b, expected.b) && (image.channels == 3 || near(actual.a, expected.a));
  if (match) return ::testing::AssertionSuccess();
  // int{} prints the bytes as numbers rather than as characters.
  return ::testing::AssertionFailure()
         << "pixel (" << x << ", " << y << ") is (" << int{actual.r} << ", " << int{actual.g}
         << ", " << int{actual.b} << ", " << int{actual.a} << "), expected (" << int{expected.r}
         << ", " << int{expected.g} << ", " << int{expected.b} << ", " << int{expected.a}
         << ") within " << tolerance;
}

void expectPixel(const Image& image, int x, int y, Rgba expected, int tolerance) {
  EXPECT_TRUE(pixelMatches(image, x, y, expected, tolerance));
}

}  // namespace tolvanne::test
