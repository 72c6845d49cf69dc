/*
 * Sums the per-step times of frames: operator+= adds field by field, and runSplit folds each
 * pass's totals into one.
 */
#include "batch/run_record.h"

FrameSplit& operator+=(FrameSplit& total, const FrameSplit& frame) {
  total.evaluationMs += frame.evaluationMs;
  total.cameraMs += frame.cameraMs;
  total.submissionMs += frame.submissionMs;
  total.presentMs += frame.presentMs;
  total.otherMs += frame.otherMs;
  return total;
}

FrameSplit runSplit(const RunRecord& run) {
  FrameSplit total;
  // Passes that did not complete are summed as well.
  for (const PassRecord& pass : run.passes) total += pass.split;
  return total;
}
