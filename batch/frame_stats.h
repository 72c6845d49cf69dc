// Figures of a list of frame times.
#pragma once

#include <vector>

struct FrameTimeSummary {
  int frames = 0;
  double totalMs = 0;
  double meanFps = 0;  // frames / total time
  double p50Ms = 0;
  double p99Ms = 0;
  double maxMs = 0;
  double onePercentLowFps = 0;               // the frame rate over the slowest 1% of frames
  double mangohudOnePercentLowFps = 0;       // MangoHud's "1% Min FPS"
  double mangohudPointOnePercentLowFps = 0;  // MangoHud's "0.1% Min FPS"
};

// The nearest-rank percentile (0 < p <= 100): the smallest time that at least p% of
// the frames do not exceed. 0 for no frames.
double framePercentile(const std::vector<double>& frameMs, double p);

// The slowest ceil(n / 100) frames, as frames per second of their own total time.
double onePercentLowFps(const std::vector<double>& frameMs);

// A low the way MangoHud computes it: the frame times sorted from the slowest, the one
// at index share x n - 1 (0 when that is below 1), as a frame rate. 0 for no frames.
double mangohudLowFps(const std::vector<double>& frameMs, double share);

FrameTimeSummary summarizeFrameTimes(const std::vector<double>& frameMs);
