// When the unmeasured warm-up before pass 1 may end.
#pragma once

#include <vector>

constexpr double kWarmUpLeastS = 1.0;  // after the first frame
constexpr double kWarmUpMostS = 5.0;
constexpr int kWarmUpSettledFrames = 3;      // the latest frames that must agree...
constexpr double kWarmUpSettledShare = 0.2;  // ...within this share of their median

// `frameMs`: the warm-up's frame times so far, the first frame first. True once at least
// kWarmUpLeastS has passed after the first frame, and the latest kWarmUpSettledFrames
// (the first frame not among them) have settled; or once kWarmUpMostS has passed.
bool warmUpDone(const std::vector<double>& frameMs);
