/*
 * Decides whether a rendered frame matches a stored reference. reduceFrame shrinks an 800 x 600
 * frame to 160 x 120 by 5 x 5 block means. compareWithReference measures the reduced frame's
 * brightness, contrast and per-channel distance from the reference, and matches turns those
 * figures into a verdict. pictureAtFrameSize first resamples a capture of another size to 800 x
 * 600 by area averaging, so it can take the same path.
 */
#include "frame_check/reference_compare.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace tolvanne::framecheck {

// Every bound is strict, and a comparison that stopped early keeps its zeros, so a wrongly sized
// frame or reference never matches.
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
        // Adding 12 before dividing by 25 rounds the block mean: a sum of 1263 (50.52) gives 51
        // and 1262 (50.48) gives 50. Alpha stays 255.
        out.rgba[(static_cast<std::size_t>(y) * kReducedWidth + x) * 4 + c] =
            static_cast<std::uint8_t>((sum + 12) / 25);
      }
    }
  }
  return out;
}

namespace {

// The source pixels that output pixel i of `outSize` covers when `inSize` pixels are
// spread over them, with the share of each.
struct Span {
  int first = 0;
  std::vector<double> weights;
};

// Example: 1000 inputs over 800 outputs give step 1.25; output 1 covers 1.25..2.5, so pixel 1
// weighs 0.75 / 1.25 = 0.6 and pixel 2 weighs 0.4. The weights of one span sum to 1, and equal
// sizes give single weights of 1, a plain copy.
std::vector<Span> coverage(int inSize, int outSize) {
  std::vector<Span> spans(static_cast<std::size_t>(outSize));
  const double step = static_cast<double>(inSize) / outSize;
  for (int i = 0; i < outSize; ++i) {
    const double begin = i * step;
    const double end = (i + 1) * step;
    Span& span = spans[static_cast<std::size_t>(i)];
    span.first = static_cast<int>(std::floor(begin));
    for (int p = span.first; p < end && p < inSize; ++p) {
      span.weights.push_back((std::min<double>(end, p + 1) - std::max<double>(begin, p)) / step);
    }
  }
  return spans;
}

}  // namespace

RgbaImage pictureAtFrameSize(const RgbaImage& image, int x, int y, int width, int height) {
  const bool inside = x >= 0 && y >= 0 && width >= kReducedWidth && height >= kReducedHeight &&
                      x + width <= image.width && y + height <= image.height &&
                      image.rgba.size() == static_cast<std::size_t>(image.width) * image.height * 4;
  if (!inside) return {};
  const std::vector<Span> columns = coverage(width, kFrameWidth);
  const std::vector<Span> rows = coverage(height, kFrameHeight);
  RgbaImage frame{
      kFrameWidth, kFrameHeight,
      std::vector<std::uint8_t>(static_cast<std::size_t>(kFrameWidth) * kFrameHeight * 4, 255)};
  // Separable averaging: `across` holds one source row resampled to 800 columns, and `sum`
  // accumulates those rows by their vertical weights, three doubles per output pixel.
  std::vector<double> across(static_cast<std::size_t>(kFrameWidth) * 3);
  std::vector<double> sum(across.size());
  for (int row = 0; row < kFrameHeight; ++row) {
    const Span& down = rows[static_cast<std::size_t>(row)];
    std::fill(sum.begin(), sum.end(), 0.0);
    for (std::size_t k = 0; k < down.weights.size(); ++k) {
      // One row of the picture averaged across, then weighed into this row.
      const int sourceRow = y + down.first + static_cast<int>(k);
      std::fill(across.begin(), across.end(), 0.0);
      for (int column = 0; column < kFrameWidth; ++column) {
        const Span& span = columns[static_cast<std::size_t>(column)];
        for (std::size_t j = 0; j < span.weights.size(); ++j) {
          const std::uint8_t* pixel = image.at(x + span.first + static_cast<int>(j), sourceRow);
          for (int c = 0; c < 3; ++c) across[column * 3 + c] += span.weights[j] * pixel[c];
        }
      }
      for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += down.weights[k] * across[i];
    }
    for (int column = 0; column < kFrameWidth; ++column) {
      for (int c = 0; c < 3; ++c) {
        frame.rgba[(static_cast<std::size_t>(row) * kFrameWidth + column) * 4 + c] =
            static_cast<std::uint8_t>(std::clamp(std::lround(sum[column * 3 + c]), 0L, 255L));
      }
    }
  }
  return frame;
}

ReferenceComparison compareWithReference(const RgbaImage& frame, const RgbaImage& reference) {
  constexpr double pixels = static_cast<double>(kReducedWidth) * kReducedHeight;
  ReferenceComparison result;
  // With 19200 reduced pixels the limit is 288; it is set before any early return, so every result
  // carries it.
  result.farPixelLimit = static_cast<int>(pixels * kMaxFarShare);
  RgbaImage small = reduceFrame(frame);
  result.frameSized = small.width == kReducedWidth;
  result.referenceSized =
      reference.width == kReducedWidth && reference.height == kReducedHeight &&
      reference.rgba.size() == static_cast<std::size_t>(kReducedWidth) * kReducedHeight * 4;
  if (!result.frameSized) return result;

  double sum = 0, squares = 0;
  for (std::size_t i = 0; i < small.rgba.size(); i += 4) {
    // Luma uses weights 0.3, 0.59 and 0.11; the deviation is sqrt(mean of squares minus square of
    // mean), floored at 0 against rounding below zero.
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
    // A pixel counts as far once its worst channel differs by more than kFarChannelDifference;
    // alpha is never compared.
    result.farPixels += worst > kFarChannelDifference;
  }
  result.meanDifference = difference / (pixels * 3);
  return result;
}

}  // namespace tolvanne::framecheck
