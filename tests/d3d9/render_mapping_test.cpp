// The mapping of the device's 800 x 600 coordinates onto a render target of another
// size: the picture's place, rectangles, and the pixel-centre shift. No GL involved.
#include "platform/d3d9/render_mapping.h"

#include <gtest/gtest.h>

namespace {

using tolvanne::d3d9::mapRender;
using tolvanne::d3d9::pixelCentreShift;
using tolvanne::d3d9::PixelRect;
using tolvanne::d3d9::RenderMapping;
using tolvanne::d3d9::toTarget;

struct PictureCase {
  int targetWidth;
  int targetHeight;
  PixelRect picture;
};

TEST(RenderMapping, ThePictureIsCentredAtTheLargestSizeThatKeepsItsAspect) {
  const PictureCase cases[] = {
      {800, 600, {0, 0, 800, 600}},       {1600, 1200, {0, 0, 1600, 1200}},
      {1920, 1080, {240, 0, 1440, 1080}}, {3840, 2160, {480, 0, 2880, 2160}},
      {1280, 1024, {0, 32, 1280, 960}},   {1366, 768, {171, 0, 1024, 768}},
      {2560, 1080, {560, 0, 1440, 1080}}, {160, 120, {0, 0, 160, 120}},
      {1000, 1000, {0, 125, 1000, 750}},  {801, 600, {0, 0, 800, 600}},
  };
  for (const PictureCase& c : cases) {
    RenderMapping mapping = mapRender(800, 600, c.targetWidth, c.targetHeight);
    const PixelRect& p = mapping.picture;
    SCOPED_TRACE(std::to_string(c.targetWidth) + "x" + std::to_string(c.targetHeight));
    EXPECT_EQ(p, c.picture) << p.x << "," << p.y << " " << p.width << "x" << p.height;
    EXPECT_DOUBLE_EQ(mapping.scaleX, p.width / 800.0);
    EXPECT_DOUBLE_EQ(mapping.scaleY, p.height / 600.0);
    EXPECT_EQ(mapping.scaled(), c.targetWidth != 800 || c.targetHeight != 600);
  }
}

TEST(RenderMapping, RectanglesKeepTheirEdgesTogether) {
  RenderMapping mapping = mapRender(800, 600, 1920, 1080);
  // The whole device area is the picture; a viewport quarter is a quarter of it.
  EXPECT_EQ(toTarget(mapping, 0, 0, 800, 600), (PixelRect{240, 0, 1440, 1080}));
  EXPECT_EQ(toTarget(mapping, 400, 300, 800, 600), (PixelRect{960, 540, 720, 540}));
  // Neighbours share their edge whatever the rounding: one pixel column each side.
  PixelRect left = toTarget(mapping, 0, 0, 333, 10);
  PixelRect right = toTarget(mapping, 333, 0, 800, 10);
  EXPECT_EQ(left.x + left.width, right.x);
  EXPECT_EQ(right.x + right.width, 240 + 1440);
  // Unscaled, rectangles are unchanged.
  EXPECT_EQ(toTarget(mapRender(800, 600, 800, 600), 7, 9, 21, 30), (PixelRect{7, 9, 14, 21}));
}

TEST(RenderMapping, PixelCentresMoveHalfADevicePixelLessATieBreakOfATargetPixel) {
  // Unscaled: (1 - 1/32) / size in each direction, y upwards in clip space.
  auto same = pixelCentreShift(mapRender(800, 600, 800, 600), 800, 600);
  EXPECT_FLOAT_EQ(same.x, (1.0f - 1.0f / 32.0f) / 800.0f);
  EXPECT_FLOAT_EQ(same.y, -(1.0f - 1.0f / 32.0f) / 600.0f);
  // At 1.8 target pixels per device pixel the half device pixel stays, the tie-break is
  // 1/64 of the smaller target pixel.
  auto scaled = pixelCentreShift(mapRender(800, 600, 1920, 1080), 800, 600);
  EXPECT_FLOAT_EQ(scaled.x, (1.0f - 1.0f / (32.0f * 1.8f)) / 800.0f);
  EXPECT_FLOAT_EQ(scaled.y, -(1.0f - 1.0f / (32.0f * 1.8f)) / 600.0f);
  // A viewport of its own size.
  auto quarter = pixelCentreShift(mapRender(800, 600, 800, 600), 400, 300);
  EXPECT_FLOAT_EQ(quarter.x, (1.0f - 1.0f / 32.0f) / 400.0f);
}

}  // namespace
