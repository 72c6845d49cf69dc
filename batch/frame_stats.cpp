/*
 * Computes summary figures for one list of frame times in milliseconds. summarizeFrameTimes fills
 * a FrameTimeSummary by calling the percentile helper and the two low-rate helpers. Each helper
 * sorts its own copy, so the caller's order is kept. An empty list gives frames 0 and every other
 * figure 0.
 */
#include "batch/frame_stats.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

double framePercentile(const std::vector<double>& frameMs, double p) {
  if (frameMs.empty()) return 0;
  std::vector<double> sorted = frameMs;
  std::sort(sorted.begin(), sorted.end());
  // For example, 200 frames with p = 99 give rank ceil(198) = 198, so the 198th smallest time is
  // returned from index 197. A p of 0 or below gives a rank below 1 and so the fastest frame; the
  // min below clamps p above 100 to the slowest frame.
  const double rank = std::ceil(p / 100.0 * static_cast<double>(sorted.size()));
  std::size_t index = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
  return sorted[std::min(index, sorted.size() - 1)];
}

double onePercentLowFps(const std::vector<double>& frameMs) {
  if (frameMs.empty()) return 0;
  std::vector<double> slowest = frameMs;
  // This is ceil(n / 100): 250 frames give 3 and a single frame gives 1. Only these first count
  // entries are sorted, slowest first.
  const std::size_t count = (slowest.size() + 99) / 100;
  std::partial_sort(slowest.begin(), slowest.begin() + static_cast<std::ptrdiff_t>(count),
                    slowest.end(), std::greater<double>());
  const double totalMs =
      std::accumulate(slowest.begin(), slowest.begin() + static_cast<std::ptrdiff_t>(count), 0.0);
  // The count is divided by its own summed time, so three 20 ms frames total 60 ms and give 50
  // fps. A zero total gives 0 instead of dividing by zero.
  return totalMs > 0 ? static_cast<double>(count) * 1000.0 / totalMs : 0;
}

double mangohudLowFps(const std::vector<double>& frameMs, double share) {
  if (frameMs.empty()) return 0;
  // With 250 frames and share 0.01, the position is 1.5 and truncates to index 1, the second
  // slowest frame. Below 200 frames it truncates to index 0, the slowest.
  const double position = share * static_cast<double>(frameMs.size()) - 1;
  const std::size_t index =
      std::min(position > 0 ? static_cast<std::size_t>(position) : 0, frameMs.size() - 1);
  std::vector<double> slowest = frameMs;
  // nth_element places only the index-th slowest value, which is all that is read.
  std::nth_element(slowest.begin(), slowest.begin() + static_cast<std::ptrdiff_t>(index),
                   slowest.end(), std::greater<double>());
  return slowest[index] > 0 ? 1000.0 / slowest[index] : 0;
}

FrameTimeSummary summarizeFrameTimes(const std::vector<double>& frameMs) {
  FrameTimeSummary summary;
  summary.frames = static_cast<int>(frameMs.size());
  if (frameMs.empty()) return summary;
  summary.totalMs = std::accumulate(frameMs.begin(), frameMs.end(), 0.0);
  // For example, 120 frames over 2000 ms give 60 fps.
  summary.meanFps = summary.totalMs > 0 ? summary.frames * 1000.0 / summary.totalMs : 0;
  summary.p50Ms = framePercentile(frameMs, 50);
  summary.p99Ms = framePercentile(frameMs, 99);
  summary.maxMs = *std::max_element(frameMs.begin(), frameMs.end());
  summary.onePercentLowFps = onePercentLowFps(frameMs);
  summary.mangohudOnePercentLowFps = mangohudLowFps(frameMs, 0.01);
  summary.mangohudPointOnePercentLowFps = mangohudLowFps(frameMs, 0.001);
  return summary;
}
