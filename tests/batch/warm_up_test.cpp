// When the warm-up before pass 1 ends, on known frame times.
#include "batch/warm_up.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(WarmUp, EndsAfterASecondOnceTheFrameTimeHasSettled) {
  const std::pair<std::vector<double>, bool> cases[] = {
      {{1800}, false},                 // the first frame alone
      {{1800, 400, 400}, false},       // under a second after the first frame
      {{1800, 350, 340, 330}, true},   // 1.02 s, the latest three within 20 %
      {{1800, 500, 400, 200}, false},  // still falling: 200 against a median of 400
      {{1800, 1100}, false},           // over a second, but too few frames to tell
      {{1800, 2000, 3100}, true},      // five seconds at the most
      {{5, 5, 5, 5}, false},           // fast frames: a second first
  };
  for (const auto& [frames, done] : cases) {
    EXPECT_EQ(warmUpDone(frames), done) << frames.size() << " frames, last " << frames.back();
  }
  std::vector<double> fast(1, 200);
  for (int i = 0; i < 201; ++i) fast.push_back(5);
  EXPECT_TRUE(warmUpDone(fast));  // just over 1 s of 5 ms frames
}

}  // namespace
