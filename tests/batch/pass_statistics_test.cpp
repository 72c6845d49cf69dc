// Statistics of pass scores on known data, the rule that ends --passes auto, and the
// passes they are taken over.
#include "batch/pass_statistics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The tolerance of 2e-6 holds from one degree of freedom up to a thousand, where the quantile
// nears the normal 1.96.
TEST(PassStatistics, StudentQuantilesMatchTheTables) {
  // Two-sided 95 %: the 0.975 quantiles.
  const std::pair<int, double> cases[] = {{1, 12.706205}, {2, 4.302653},   {4, 2.776445},
                                          {9, 2.262157},  {30, 2.042272},  {31, 2.039513},
                                          {40, 2.021075}, {100, 1.983972}, {1000, 1.962339}};
  for (const auto& [degrees, quantile] : cases) {
    EXPECT_NEAR(studentT95(degrees), quantile, 2e-6) << degrees;
  }
}

TEST(PassStatistics, MeanSpreadAndIntervalOfKnownScores) {
  // The deviations are -2, 0 and 2. The sample variance is (4 + 0 + 4) / (3 - 1) = 4, so the
  // deviation is 2, and variation is 2 / 100.
  const ScoreStatistics s = summarizeScores({98, 100, 102});
  EXPECT_EQ(s.count, 3);
  EXPECT_DOUBLE_EQ(s.mean, 100);
  EXPECT_DOUBLE_EQ(s.standardDeviation, 2);
  EXPECT_DOUBLE_EQ(s.variation, 0.02);
  ASSERT_TRUE(s.hasInterval);
  // t(2) * 2 / sqrt(3) = 4.968
  EXPECT_NEAR(s.intervalLow, 100 - 4.968274, 1e-5);
  EXPECT_NEAR(s.intervalHigh, 100 + 4.968274, 1e-5);
  // intervalHalfShare is the half-width over the mean: 4.302653 * 2 / 1.7320508 = 4.968274, and
  // 4.968274 / 100 = 0.0497.
  EXPECT_NEAR(s.intervalHalfShare, 0.04968274, 1e-7);

  // One score leaves n - 1 = 0 degrees of freedom, so no interval and no spread.
  const ScoreStatistics one = summarizeScores({1068});
  EXPECT_EQ(one.count, 1);
  EXPECT_DOUBLE_EQ(one.mean, 1068);
  EXPECT_FALSE(one.hasInterval);
  EXPECT_EQ(one.standardDeviation, 0);
  EXPECT_EQ(summarizeScores({}).count, 0);

  // The three passes of a shared machine: 1068, 979 and 662.
  const ScoreStatistics shared = summarizeScores({1068, 979, 662});
  // (1068 + 979 + 662) / 3 = 903. The deviations 165, 76 and -241 square to 91082, and 91082 / 2 =
  // 45541 gives a deviation of about 213.40.
  EXPECT_NEAR(shared.mean, 903, 1e-9);
  EXPECT_NEAR(shared.standardDeviation, 213.4034, 1e-4);
  EXPECT_NEAR(shared.intervalHalfShare, 4.302653 * 213.4034 / std::sqrt(3.0) / 903, 1e-6);
}

TEST(PassStatistics, AutoPassesStopWhenTheIntervalIsWithinOnePercent) {
  // From these cases, stopping needs at least three scores and a half-width within 1 % of the
  // mean. For {99, 100, 101}: 4.302653 * 1 / 1.732 / 100 ≈ 2.48 %, which is too wide.
  const std::pair<std::vector<double>, bool> cases[] = {
      {{100, 100, 100}, true},                                // no spread at all
      {{100, 100}, false},                                    // fewer than three passes
      {{99, 100, 101}, false},                                // +-2.48 %
      {{98, 102, 98, 102, 100}, false},                       // sd 2: +-2.48 %
      {{99, 101, 99, 101, 99, 101, 99, 101, 99, 101}, true},  // sd 1.054: +-0.75 %
      {{0, 0, 0}, false},                                     // nothing drawn
  };
  for (const auto& [scores, stops] : cases) {
    EXPECT_EQ(stoppingRuleMet(summarizeScores(scores)), stops)
        << scores.size() << " scores from " << scores.front();
  }
}

// The score 100 + number lets the score list show which passes were kept. Every pass lasts 10 s of
// wall time.
PassRecord pass(int number, bool complete, double otherCpuS) {
  PassRecord p;
  p.number = number;
  p.complete = complete;
  p.score = 100 + number;
  p.wallS = 10;
  p.otherProcessesCpuS = otherCpuS;
  return p;
}

// Turns the kept passes into their numbers so they can be compared as a plain vector.
std::vector<int> numbers(const MeasuredPasses& measured) {
  std::vector<int> out;
  for (const PassRecord* p : measured.passes) out.push_back(p->number);
  return out;
}

// Pass 2, with 1.5 s of other processes, and pass 4, which is incomplete, are dropped. Pass 3,
// with 0.9 s, is kept.
TEST(PassStatistics, MeasuredPassesAreCompleteAndUndisturbed) {
  // 10 s passes: more than 1 s of other processes' time disturbs.
  const std::vector<PassRecord> mixed = {pass(1, true, 0.2), pass(2, true, 1.5), pass(3, true, 0.9),
                                         pass(4, false, 0)};
  MeasuredPasses measured = measuredPasses(mixed);
  EXPECT_EQ(numbers(measured), (std::vector<int>{1, 3}));
  EXPECT_FALSE(measured.everyPassDisturbed);
  EXPECT_EQ(passScores(measured.passes), (std::vector<double>{101, 103}));

  // When every complete pass is disturbed, those passes are still returned, with the flag set. The
  // incomplete pass 3 is dropped all the same.
  const std::vector<PassRecord> busy = {pass(1, true, 2), pass(2, true, 3), pass(3, false, 0)};
  measured = measuredPasses(busy);
  EXPECT_EQ(numbers(measured), (std::vector<int>{1, 2}));
  EXPECT_TRUE(measured.everyPassDisturbed);

  // With no complete pass, nothing is returned, and the flag stays false rather than claiming
  // disturbance.
  const std::vector<PassRecord> cut = {pass(1, false, 0)};
  measured = measuredPasses(cut);
  EXPECT_TRUE(measured.passes.empty());
  EXPECT_FALSE(measured.everyPassDisturbed);
}

}  // namespace
