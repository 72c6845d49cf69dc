// A rendered 800 x 600 frame against a reference picture: both seen at 160 x 120 (5 x 5
// averages), small enough to keep and coarse enough for other drivers' rounding.
#pragma once

#include "frame_check/rgba_image.h"

namespace tolvanne::framecheck {

constexpr int kFrameWidth = 800;
constexpr int kFrameHeight = 600;
constexpr int kReducedWidth = 160;
constexpr int kReducedHeight = 120;

// What a frame must meet: not black, not one colour, and close to the reference.
constexpr double kMinMeanLuma = 25.0;
constexpr double kMinLumaDeviation = 20.0;
constexpr double kMaxMeanDifference = 3.0;  // per channel, 0..255
constexpr int kFarChannelDifference = 40;   // a pixel is far when a channel is off by more
constexpr double kMaxFarShare = 0.015;      // of the reduced pixels

struct ReferenceComparison {
  bool frameSized = false;      // the frame is 800 x 600
  bool referenceSized = false;  // the reference is 160 x 120
  double meanLuma = 0;          // of the reduced frame
  double lumaDeviation = 0;
  double meanDifference = 0;  // per channel
  int farPixels = 0;
  int farPixelLimit = 0;  // far pixels must stay below this

  bool matches() const;
};

// 160 x 120 by averaging 5 x 5 blocks of an 800 x 600 frame; empty for any other size.
RgbaImage reduceFrame(const RgbaImage& frame);

// The picture at (x, y), width x height, of a frame rendered at another size, as an
// 800 x 600 frame: each pixel the average of the area it covers (a copy at 800 x 600).
// Empty when the rectangle leaves the image or is smaller than 160 x 120.
RgbaImage pictureAtFrameSize(const RgbaImage& image, int x, int y, int width, int height);

ReferenceComparison compareWithReference(const RgbaImage& frame, const RgbaImage& reference);

}  // namespace tolvanne::framecheck
