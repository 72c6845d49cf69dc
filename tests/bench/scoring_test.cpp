/*
 * Checks the benchmark's scoring and pulse arithmetic on known numbers, each test on an AppState
 * of its own. A pass's frame count becomes a score, and closePass folds that score into a 64-bit
 * total, a truncated average and a best. The morph pulse rests, rises and falls on a millisecond
 * clock and uses the classic rand sequence to decide when to start. nextMorphWeightWith lets a
 * test choose the drawn value, while nextMorphWeight uses the program's own sequence, which
 * carries state from one call to the next.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "bench/classic_rand.h"
#include "bench/frame_driver.h"
#include "bench/score_overlay.h"

namespace {

TEST(PassScore, IsFramesTimes100000Over33500Truncated) {
  struct Case {
    std::int32_t frames;
    std::int32_t score;
  };
  // 100000 / 33500 reduces to 200 / 67. So 1676 frames give 335200 / 67 = 5002.98, truncated to
  // 5002, and up to 100000 frames the product still fits in 32 bits.
  for (Case c : {Case{0, 0}, Case{1, 2}, Case{67, 200}, Case{335, 1000}, Case{2010, 6000},
                 Case{1676, 5002}, Case{101, 301}}) {
    EXPECT_EQ(passScore(c.frames), c.score) << c.frames << " frames";
  }
  for (std::int32_t frames = 0; frames < 100000; frames += 7) {
    ASSERT_EQ(passScore(frames), frames * 200 / 67) << frames;
  }
}

TEST(ClosePass, FoldsScoresIntoAverageAndBest) {
  AppState app;
  app.currentScore = 6000;
  closePass(&app, 1000);
  app.currentScore = 6001;
  closePass(&app, 2000);
  EXPECT_EQ(app.averageScore, 6000);
  EXPECT_EQ(app.bestScore, 6001);
  app.currentScore = 5000;
  app.frameCount = 1675;
  // (6000 + 6001 + 5000) / 3 = 17001 / 3 = 5667, truncated. closePass also clears frameCount and
  // sets passStart to the time given.
  closePass(&app, 3000);
  EXPECT_EQ(app.averageScore, 5667);
  EXPECT_EQ(app.bestScore, 6001);
  EXPECT_EQ(app.passCount, 3);
  EXPECT_EQ(app.scoreTotal, 17001);
  EXPECT_EQ(app.frameCount, 0);
  EXPECT_EQ(app.passStart, 3000u);
  EXPECT_EQ(app.currentScore, 5000);  // kept until the next frame recomputes it
}

TEST(ClosePass, TotalsPastTwoToThe31KeepTheAverage) {
  // 21 475 passes of 100 000 already sum past 2^31 - 1.
  AppState app;
  // 21475 * 100000 = 2147500000 exceeds 2^31 - 1 = 2147483647, so scoreTotal must be 64-bit.
  app.scoreTotal = std::int64_t{21474} * 100000;
  app.passCount = 21474;
  app.currentScore = 100000;
  closePass(&app, 0);
  EXPECT_EQ(app.scoreTotal, std::int64_t{21475} * 100000);
  EXPECT_EQ(app.averageScore, 100000);
  app.currentScore = 0;
  closePass(&app, 0);
  EXPECT_EQ(app.averageScore, 99995);  // 2 147 500 000 / 21 476, truncated
  EXPECT_EQ(app.bestScore, 100000);
}

TEST(ClassicRand, RunsTheClassicSequenceFromStateOne) {
  std::uint32_t state = 1;
  for (int expected : {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464}) {
    EXPECT_EQ(classicRandNext(&state), expected);
  }
  // Values stay within 0..32767 whatever the state.
  state = 0xFFFFFFFFu;
  // Starting from the largest state tests that the output stays in range even when the state
  // overflows.
  for (int i = 0; i < 100000; ++i) {
    int value = classicRandNext(&state);
    ASSERT_GE(value, 0);
    ASSERT_LE(value, kClassicRandMax);
  }
}

// The draw on which nextMorphWeight first starts a pulse, drawing every 300 ms from the
// program's own sequence.
int firstPulseDraw() {
  AppState app;
  for (int draw = 1; draw <= 1000; ++draw) {
    nextMorphWeight(&app, static_cast<std::uint32_t>(300 * draw));
    if (app.pulseState == PulseRise) return draw;
  }
  return 0;
}

TEST(MorphPulseDeathTest, TheProgramsFirstPulseStartsOnTheFourthDraw) {
  // 41, 18467, 6334, 26500: the fourth value is the first below 10 modulo 100. A fresh
  // process of its own, so that no draw of another test comes first.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style runs the test in a fresh process, so the sequence starts from its first
  // value. std::_Exit passes the draw number out as the exit code.
  EXPECT_EXIT(std::_Exit(firstPulseDraw()), testing::ExitedWithCode(4), "");
}

// nextMorphWeightWith starts a pulse only when the drawn value modulo 100 is below 10.
int alwaysPulse() { return 3; }    // 3 % 100 < 10
int neverPulse() { return 50; }    // 50 % 100 >= 10
int edgeNoPulse() { return 110; }  // 110 % 100 = 10: no pulse

TEST(MorphPulse, RestsUntil300msThenDrawsOnce) {
  AppState app;
  // Before 300 ms have passed since pulseStart, no value is drawn and nothing changes.
  EXPECT_EQ(nextMorphWeightWith(&app, 299, alwaysPulse), 0.0f);
  EXPECT_EQ(app.pulseState, PulseRest);
  EXPECT_EQ(app.pulseStart, 0u);

  EXPECT_EQ(nextMorphWeightWith(&app, 300, neverPulse), 0.0f);
  EXPECT_EQ(app.pulseState, PulseRest);
  EXPECT_EQ(app.pulseStart, 300u);  // a failed draw still restarts the rest

  EXPECT_EQ(nextMorphWeightWith(&app, 650, edgeNoPulse), 0.0f);
  EXPECT_EQ(app.pulseState, PulseRest);
  EXPECT_EQ(app.pulseStart, 650u);
}

TEST(MorphPulse, RisesAndFallsOver300msEach) {
  AppState app;
  app.pulseStart = 1000;
  EXPECT_EQ(nextMorphWeightWith(&app, 1300, alwaysPulse), 0.0f);
  ASSERT_EQ(app.pulseState, PulseRise);

  // The rise started at 1300, so 150 ms of 300 gives a weight of 0.5.
  EXPECT_NEAR(nextMorphWeightWith(&app, 1450, alwaysPulse), 0.5f, 1e-6f);
  EXPECT_EQ(app.pulseState, PulseRise);
  EXPECT_EQ(nextMorphWeightWith(&app, 1610, alwaysPulse), 1.0f);  // the frame ending the rise
  EXPECT_EQ(app.pulseState, PulseFall);
  // The fall starts from the frame's own time, 1610, not from 1300 + 300.
  EXPECT_EQ(app.pulseStart, 1610u);

  // The fall runs from 1 down to 0: 75 ms gives 1 - 75 / 300 = 0.75.
  EXPECT_NEAR(nextMorphWeightWith(&app, 1685, alwaysPulse), 0.75f, 1e-6f);
  EXPECT_EQ(nextMorphWeightWith(&app, 1910, alwaysPulse), 0.0f);  // the frame ending the fall
  EXPECT_EQ(app.pulseState, PulseRest);
  EXPECT_EQ(app.pulseStart, 1910u);
}

TEST(MorphPulse, FollowsTheClockAcrossItsWrap) {
  AppState app;
  app.pulseStart = 0xFFFFFF00u;
  // Unsigned subtraction wraps: 0x100 - 0xFFFFFF00 = 0x200, or 512 ms, which is past the 300 ms
  // rest.
  EXPECT_EQ(nextMorphWeightWith(&app, 0x00000100u, alwaysPulse), 0.0f);  // 512 ms later
  EXPECT_EQ(app.pulseState, PulseRise);
}

TEST(DecimalDigit, CountsFromTheUnitsDigit) {
  // Place p is (value / 10^p) % 10, so a place beyond the number's digits gives 0.
  EXPECT_EQ(decimalDigit(0, 987654), 0);
  EXPECT_EQ(decimalDigit(1, 987654), 4);
  EXPECT_EQ(decimalDigit(6, 987654), 9);
  EXPECT_EQ(decimalDigit(7, 987654), 0);
  // 4000000000 does not fit a signed 32-bit int, so the unsigned literal checks that the full
  // unsigned range is handled.
  EXPECT_EQ(decimalDigit(10, 4000000000u), 4);
}

}  // namespace
