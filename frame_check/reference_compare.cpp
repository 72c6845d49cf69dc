#include "frame_check/reference_compare.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tolvanne::framecheck {

bool ReferenceComparison::matches() const {
  return frameSized && referenceSized && meanLuma > kMinMeanLuma &&
         lumaDeviation > kMinLumaDeviation && meanDifference < kMaxMeanDifference &&
         farPixels < farPixelLimit;
}

RgbaImage reduceFrame(const RgbaImage& frame) {
  if (frame.width != kFrameWidth || frame.height != kFrameHeight ||
      frame.rgba.size() != static_cast<std::size_t>(kFrameWidth) * kFrameHeight * 4) {
    return {};
  }
  RgbaImage out{kReducedWidth, kReducedHeight,
                std::vector<std::uint8_t>(kReducedWidth * kReducedHeight * 4, 255)};
  for (int y = 0; y < kReducedHeight; ++y) {
    for (int x = 0; x < kReducedWidth; ++x) {
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dy = 0; dy < 5; ++dy) {
          for (int dx = 0; dx < 5; ++dx) sum += frame.at(x * 5 + dx, y * 5 + dy)[c];
        }
        out.rgba[(static_cast<std::size_t>(y) * kReducedWidth + x) * 4 + c] =
            static_cast<std::uint8_t>((sum + 12) / 25);
      }
    }
  }
  return out;
}

ReferenceComparison compareWithReference(const RgbaImage& frame, const RgbaImage& reference) {
  constexpr double pixels = static_cast<double>(kReducedWidth) * kReducedHeight;
  ReferenceComparison result;
  result.farPixelLimit = static_cast<int>(pixels * kMaxFarShare);
  RgbaImage small = reduceFrame(frame);
  result.frameSized = small.width == kReducedWidth;
  result.referenceSized =
      reference.width == kReducedWidth && reference.height == kReducedHeight &&
      reference.rgba.size() == static_cast<std::size_t>(kReducedWidth) * kReducedHeight * 4;
  if (!result.frameSized) return result;

  double sum = 0, squares = 0;
  for (std::size_t i = 0; i < small.rgba.size(); i += 4) {
    double luma = 0.3 * small.rgba[i] + 0.59 * small.rgba[i + 1] + 0.11 * small.rgba[i + 2];
    sum += luma;
    squares += luma * luma;
  }
  result.meanLuma = sum / pixels;
  result.lumaDeviation =
      std::sqrt(std::max(0.0, squares / pixels - result.meanLuma * result.meanLuma));
  if (!result.referenceSized) return result;

  double difference = 0;
  for (std::size_t i = 0; i < small.rgba.size(); i += 4) {
    int worst = 0;
    for (int c = 0; c < 3; ++c) {
      int d = std::abs(small.rgba[i + c] - reference.rgba[i + c]);
      difference += d;
      worst = std::max(worst, d);
    }
    result.farPixels += worst > kFarChannelDifference;
  }
  result.meanDifference = difference / (pixels * 3);
  return result;
}

}  // namespace tolvanne::framecheck
