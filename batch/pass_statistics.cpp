/*
 * Turns pass scores into a mean, a sample spread and a Student's t 95 % interval, and decides when
 * `--passes auto` may stop. The usual order is: measuredPasses chooses the passes, passScores
 * takes their scores, summarizeScores computes the figures and stoppingRuleMet tests them.
 */
#include "batch/pass_statistics.h"

#include <cmath>

#include "batch/disturbance.h"

double studentT95(int degrees) {
  // Exact to six places up to 30 degrees; beyond, the Cornish-Fisher expansion around
  // the normal quantile is closer than 1e-7.
  constexpr double kTable[] = {12.706205, 4.302653, 3.182446, 2.776445, 2.570582, 2.446912,
                               2.364624,  2.306004, 2.262157, 2.228139, 2.200985, 2.178813,
                               2.160369,  2.144787, 2.131450, 2.119905, 2.109816, 2.100922,
                               2.093024,  2.085963, 2.079614, 2.073873, 2.068658, 2.063899,
                               2.059539,  2.055529, 2.051831, 2.048407, 2.045230, 2.042272};
  // Degrees below 1 are treated as 1, so the table index stays within 0..29.
  if (degrees < 1) degrees = 1;
  // The index is degrees - 1, so 2 degrees read 4.302653.
  if (degrees <= 30) return kTable[degrees - 1];
  // z is the normal quantile that the expansion corrects in powers of 1/n.
  const double z = 1.959963984540054;
  const double n = degrees;
  const double z3 = z * z * z, z5 = z3 * z * z, z7 = z5 * z * z, z9 = z7 * z * z;
  return z + (z3 + z) / (4 * n) + (5 * z5 + 16 * z3 + 3 * z) / (96 * n * n) +
         (3 * z7 + 19 * z5 + 17 * z3 - 15 * z) / (384 * n * n * n) +
         (79 * z9 + 776 * z7 + 1482 * z5 - 1920 * z3 - 945 * z) / (92160 * n * n * n * n);
}

ScoreStatistics summarizeScores(const std::vector<double>& scores) {
  ScoreStatistics s;
  s.count = static_cast<int>(scores.size());
  if (scores.empty()) return s;
  double sum = 0;
  for (double score : scores) sum += score;
  s.mean = sum / s.count;
  // A single score gets a mean only: its spread stays 0 and it has no interval.
  if (s.count < 2) return s;
  double squares = 0;
  for (double score : scores) squares += (score - s.mean) * (score - s.mean);
  s.standardDeviation = std::sqrt(squares / (s.count - 1));
  s.variation = s.mean != 0 ? s.standardDeviation / s.mean : 0;
  // For scores 100, 102 and 104: the mean is 102 and the sd is 2. The half width is 4.302653 x 2 /
  // sqrt(3), about 4.968, so the interval is about 97.03..106.97 and the half share about 0.0487.
  const double half = studentT95(s.count - 1) * s.standardDeviation / std::sqrt(s.count);
  s.hasInterval = true;
  s.intervalLow = s.mean - half;
  s.intervalHigh = s.mean + half;
  s.intervalHalfShare = s.mean != 0 ? half / s.mean : 0;
  return s;
}

bool stoppingRuleMet(const ScoreStatistics& statistics) {
  // The positive-mean check matters because a zero mean leaves intervalHalfShare at 0, which would
  // otherwise pass. The example above, 0.0487, exceeds 0.01, so running continues.
  return statistics.count >= kAutoMinimumPasses && statistics.hasInterval && statistics.mean > 0 &&
         statistics.intervalHalfShare <= kAutoIntervalShare;
}

MeasuredPasses measuredPasses(const std::vector<PassRecord>& passes) {
  MeasuredPasses measured;
  std::vector<const PassRecord*> complete;
  for (const PassRecord& pass : passes) {
    // Incomplete passes are never counted, even in the fallback; if no pass is complete, the
    // result is empty and everyPassDisturbed stays false.
    if (!pass.complete) continue;
    complete.push_back(&pass);
    if (!passDisturbed(pass)) measured.passes.push_back(&pass);
  }
  if (measured.passes.empty() && !complete.empty()) {
    // Every stored pointer points into `passes`, which must outlive the result and must not
    // reallocate.
    measured.passes = complete;
    measured.everyPassDisturbed = true;
  }
  return measured;
}

std::vector<double> passScores(const std::vector<const PassRecord*>& passes) {
  std::vector<double> scores;
  for (const PassRecord* pass : passes) scores.push_back(pass->score);
  return scores;
}
