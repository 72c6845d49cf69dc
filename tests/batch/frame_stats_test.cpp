// Percentiles, the 1% low, MangoHud's lows and the mean frame rate of known frame times.
#include "batch/frame_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "batch/frame_plot.h"

namespace {

// 1, 2, ..., n milliseconds, shuffled: the order must not matter.
std::vector<double> oneToN(int n) {
  std::vector<double> times;
  for (int i = 1; i <= n; ++i) times.push_back(i);
  std::shuffle(times.begin(), times.end(), std::mt19937(7));
  return times;
}

TEST(FrameStats, NearestRankPercentilesOfKnownTimes) {
  const std::vector<double> hundred = oneToN(100);
  EXPECT_EQ(framePercentile(hundred, 50), 50);
  EXPECT_EQ(framePercentile(hundred, 99), 99);
  EXPECT_EQ(framePercentile(hundred, 100), 100);
  EXPECT_EQ(framePercentile(hundred, 0.5), 1);
  const std::vector<double> ten = oneToN(10);
  EXPECT_EQ(framePercentile(ten, 50), 5);
  EXPECT_EQ(framePercentile(ten, 99), 10);  // rank ceil(9.9) = 10
  EXPECT_EQ(framePercentile({7.5}, 50), 7.5);
  EXPECT_EQ(framePercentile({}, 50), 0);
}

TEST(FrameStats, OnePercentLowIsTheRateOverTheSlowestHundredth) {
  // 100 frames: the slowest one (100 ms) is 10 fps.
  EXPECT_DOUBLE_EQ(onePercentLowFps(oneToN(100)), 10.0);
  // 250 frames: the slowest ceil(2.5) = 3, 248 + 249 + 250 ms for 3 frames.
  EXPECT_DOUBLE_EQ(onePercentLowFps(oneToN(250)), 3000.0 / (248 + 249 + 250));
  // Fewer than 100 frames: still the slowest one.
  EXPECT_DOUBLE_EQ(onePercentLowFps({20, 40, 25}), 25.0);
  EXPECT_EQ(onePercentLowFps({}), 0);
}

TEST(FrameStats, MangohudLowsAreTheFrameAtARankFromTheSlowest) {
  // 1000 frames of 1..1000 ms: the 1 % low is the 10th slowest (991 ms), the 0.1 % low
  // the slowest; below 100 frames both are the slowest.
  std::vector<double> frames;
  for (int i = 1; i <= 1000; ++i) frames.push_back(i);
  EXPECT_DOUBLE_EQ(mangohudLowFps(frames, 0.01), 1000.0 / 991);
  EXPECT_DOUBLE_EQ(mangohudLowFps(frames, 0.001), 1000.0 / 1000);
  frames.resize(250);  // index 2.5 - 1 = 1.5, taken as 1: the second slowest
  EXPECT_DOUBLE_EQ(mangohudLowFps(frames, 0.01), 1000.0 / 249);
  EXPECT_DOUBLE_EQ(mangohudLowFps({20, 40, 25}, 0.01), 25.0);
  EXPECT_EQ(mangohudLowFps({}, 0.01), 0);
}

TEST(FrameStats, SummaryOfAPass) {
  FrameTimeSummary s = summarizeFrameTimes(oneToN(100));
  EXPECT_EQ(s.frames, 100);
  EXPECT_DOUBLE_EQ(s.totalMs, 5050);
  EXPECT_DOUBLE_EQ(s.meanFps, 100 * 1000.0 / 5050);
  EXPECT_EQ(s.p50Ms, 50);
  EXPECT_EQ(s.p99Ms, 99);
  EXPECT_EQ(s.maxMs, 100);
  EXPECT_DOUBLE_EQ(s.onePercentLowFps, 10.0);
  FrameTimeSummary none = summarizeFrameTimes({});
  EXPECT_EQ(none.frames, 0);
  EXPECT_EQ(none.meanFps, 0);
}

TEST(FramePlot, TickStepsAreRound) {
  const std::tuple<double, int, double> cases[] = {{33.5, 10, 5}, {40, 8, 5},    {100, 8, 20},
                                                   {7, 8, 1},     {0.9, 8, 0.2}, {1000, 5, 200}};
  for (const auto& [span, wanted, step] : cases) {
    EXPECT_DOUBLE_EQ(tickStep(span, wanted), step) << span << " in " << wanted;
  }
}

}  // namespace
