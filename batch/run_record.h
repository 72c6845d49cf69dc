// What a batch run measured: the driver, the back buffer, every pass and frame.
#pragma once

#include <string>
#include <vector>

// Time a frame spent in each step, in milliseconds. The system's own code is evaluation,
// camera and submission; `present` is inside Present (resolve, swap, waiting for the
// GPU); `other` is the rest of the frame interval (the message loop).
struct FrameSplit {
  double evaluationMs = 0;
  double cameraMs = 0;
  double submissionMs = 0;
  double presentMs = 0;
  double otherMs = 0;

  double ownMs() const { return evaluationMs + cameraMs + submissionMs; }
  double totalMs() const { return ownMs() + presentMs + otherMs; }
};

FrameSplit& operator+=(FrameSplit& total, const FrameSplit& frame);

struct PassRecord {
  int number = 1;
  bool complete = false;  // the timeline ran out; otherwise the run stopped inside it
  int score = 0;          // as the program scores it (so far, when not complete)
  std::vector<double> frameMs;
  FrameSplit split;  // totals over the pass
  double cpuUserS = 0;
  double cpuSystemS = 0;
};

struct RunRecord {
  std::string glVendor;
  std::string glRenderer;
  std::string glVersion;
  int width = 0;
  int height = 0;
  int samples = 0;
  bool windowed = true;
  bool antiAlias = true;
  std::vector<PassRecord> passes;
  int passesCompleted = 0;
  int averageScore = 0;  // as the overlay shows them
  int bestScore = 0;
  std::string endedBy;  // "passes", "frames", "escape" or "quit"
};

// Totals over every pass.
FrameSplit runSplit(const RunRecord& run);
