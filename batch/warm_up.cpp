/*
 * Decides from the frame times so far whether the warm-up may end. The first frame is left out of
 * the time sum and out of the settled check.
 */
#include "batch/warm_up.h"

#include <algorithm>
#include <cmath>

bool warmUpDone(const std::vector<double>& frameMs) {
  if (frameMs.size() < 2) return false;
  double afterFirstS = 0;
  for (std::size_t i = 1; i < frameMs.size(); ++i) afterFirstS += frameMs[i] / 1000.0;
  // Once the time limit is reached, the warm-up ends whether or not the frames have settled.
  if (afterFirstS >= kWarmUpMostS) return true;
  if (afterFirstS < kWarmUpLeastS || frameMs.size() < 1 + kWarmUpSettledFrames) return false;
  // This needs at least four frames, so the latest three never include the first. For 16, 17 and
  // 19 ms, the median is 17 and the bound is 3.4, so the warm-up is done; 16, 17 and 25 fails
  // because 25 is 8 away.
  std::vector<double> latest(frameMs.end() - kWarmUpSettledFrames, frameMs.end());
  std::sort(latest.begin(), latest.end());
  const double median = latest[latest.size() / 2];
  return std::all_of(latest.begin(), latest.end(), [&](double ms) {
    return std::fabs(ms - median) <= kWarmUpSettledShare * median;
  });
}
