// Statistics of pass scores: mean, spread, the 95 % confidence interval of the mean, and
// the rule that ends `--passes auto`.
#pragma once

#include <vector>

#include "batch/run_record.h"

struct ScoreStatistics {
  int count = 0;
  double mean = 0;
  double standardDeviation = 0;  // sample (n - 1); 0 for fewer than two values
  double variation = 0;          // coefficient of variation: sd / mean
  bool hasInterval = false;      // two values or more
  double intervalLow = 0;        // 95 % confidence interval of the mean (Student's t)
  double intervalHigh = 0;
  double intervalHalfShare = 0;  // half its width over the mean
};

// The two-sided 95 % quantile of Student's t with `degrees` degrees of freedom (>= 1).
double studentT95(int degrees);

ScoreStatistics summarizeScores(const std::vector<double>& scores);

// `--passes auto` stops once at least kAutoMinimumPasses measured passes give an interval
// within +-kAutoIntervalShare of their mean.
constexpr int kAutoMinimumPasses = 3;
constexpr double kAutoIntervalShare = 0.01;
constexpr int kAutoDefaultMaximumPasses = 10;
bool stoppingRuleMet(const ScoreStatistics& statistics);

// The passes the statistics are taken over: the complete passes that no other process
// disturbed; when every complete pass was disturbed, all the complete passes. The
// pointers point into `passes`.
struct MeasuredPasses {
  std::vector<const PassRecord*> passes;
  bool everyPassDisturbed = false;  // passes holds disturbed ones: there were no others
};
MeasuredPasses measuredPasses(const std::vector<PassRecord>& passes);

std::vector<double> passScores(const std::vector<const PassRecord*>& passes);
