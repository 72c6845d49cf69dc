// The bootstrap interval of a relative change on data whose resampling is known.
#include "batch/bootstrap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Bootstrap, IntervalsOfKnownResamplingDistributions) {
  // Constant runs: every resample gives the same change.
  ChangeInterval constant = bootstrapRelativeChange({100, 100, 100}, {110, 110, 110});
  EXPECT_NEAR(constant.low, 0.1, 1e-12);
  EXPECT_NEAR(constant.high, 0.1, 1e-12);
  // Base {100, 200}: its resampled mean is 100, 150 or 200 with chances 1/4, 1/2, 1/4, so
  // the change to 150 is +50 %, 0 or -25 %; the 2.5th and 97.5th percentiles are the ends.
  ChangeInterval two = bootstrapRelativeChange({100, 200}, {150});
  EXPECT_DOUBLE_EQ(two.low, -0.25);
  EXPECT_DOUBLE_EQ(two.high, 0.5);
  // The same lists give the same interval (the seed is fixed); another seed differs.
  const std::vector<double> base = {98, 101, 100, 103, 99, 97, 102};
  const std::vector<double> next = {104, 106, 105, 107, 103, 108, 105};
  ChangeInterval first = bootstrapRelativeChange(base, next);
  ChangeInterval again = bootstrapRelativeChange(base, next);
  EXPECT_EQ(first.low, again.low);
  EXPECT_EQ(first.high, again.high);
  ChangeInterval other = bootstrapRelativeChange(base, next, kBootstrapResamples, 99);
  EXPECT_TRUE(other.low != first.low || other.high != first.high);
  // About +5 %: the interval holds it and excludes no change.
  EXPECT_GT(first.low, 0.02);
  EXPECT_LT(first.low, 0.05);
  EXPECT_GT(first.high, 0.05);
  EXPECT_LT(first.high, 0.08);
}

}  // namespace
