// The machine's CPU time from /proc/stat, and which passes count as disturbed.
#include "batch/disturbance.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

TEST(Disturbance, MachineTimeFromProcStat) {
  // user nice system idle iowait irq softirq steal guest guest_nice, at 100 ticks a second:
  // busy = 100 + 20 + 30 + 6 + 7 + 8 ticks.
  const std::string stat = "cpu  100 20 30 4000 50 6 7 8 9 10\ncpu0 50 10 15 2000 25 3 3 4 0 0\n";
  ASSERT_TRUE(machineBusySeconds(stat, 100));
  EXPECT_DOUBLE_EQ(*machineBusySeconds(stat, 100), 1.71);
  EXPECT_DOUBLE_EQ(*machineBusySeconds("cpu 100 0 100 5 0 0 0 0\n", 200), 1.0);
  EXPECT_FALSE(machineBusySeconds("cpu0 1 2 3 4 5 6 7 8\n", 100));
  EXPECT_FALSE(machineBusySeconds("cpu 1 2 3\n", 100));
  EXPECT_FALSE(machineBusySeconds("", 100));
  EXPECT_FALSE(machineBusySeconds(stat, 0));
  // This machine's own file reads, and its busy time only grows.
  const std::optional<double> before = machineBusySecondsNow();
  ASSERT_TRUE(before);
  EXPECT_GE(*machineBusySecondsNow(), *before);
}

TEST(Disturbance, PassesAboveATenthOfACoreAreDisturbed) {
  const std::tuple<double, std::optional<double>, bool> cases[] = {
      {10, 0.5, false},  // 0.05 of a core
      {10, 1.0, false},  // exactly the limit
      {10, 1.01, true},          {2, 1.5, true},
      {10, std::nullopt, false},  // the machine's time could not be read
      {0, 1.0, false},            // no time at all
  };
  for (const auto& [wallS, others, disturbed] : cases) {
    PassRecord p;
    p.wallS = wallS;
    p.otherProcessesCpuS = others;
    EXPECT_EQ(passDisturbed(p), disturbed) << wallS << " s, " << others.value_or(-1);
  }
}

}  // namespace
