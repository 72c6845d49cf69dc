// getLevels on a playing player: the peak of the 20 ms at the play cursor, read out of
// the streaming buffer.
#include <gtest/gtest.h>

#include "platform/dsound/output.h"
#include "tests/sound/sound_fixture.h"

namespace {

using namespace tolvanne::test;

struct LevelCase {
  const char* name;
  PcmFormat format;
  std::vector<Bytes> frames;  // repeated in turn for one second
  std::int32_t result;
  std::int32_t left;
  std::int32_t right;
};
void PrintTo(const LevelCase& c, std::ostream* out) { *out << c.name; }

Bytes frame16(std::initializer_list<int> samples) {
  Bytes bytes;
  for (int s : samples) append16(&bytes, static_cast<std::uint16_t>(static_cast<std::int16_t>(s)));
  return bytes;
}

class LevelMeter : public SoundTest, public testing::WithParamInterface<LevelCase> {};

TEST_P(LevelMeter, ReportsThePeakOfEachChannel) {
  const LevelCase& c = GetParam();
  Bytes data;
  for (std::uint32_t k = 0; k < c.format.rate; ++k) {
    const Bytes& frame = c.frames[k % c.frames.size()];
    data.insert(data.end(), frame.begin(), frame.end());
  }
  ASSERT_EQ(openWave(c.format, data), 0) << c.name;
  ASSERT_EQ(player.play(-1, 0), 0);
  ASSERT_TRUE(player.waitUntilSounding());
  std::int32_t left = 1;
  std::int32_t right = 1;
  EXPECT_EQ(player.getLevels(&left, &right), c.result) << c.name;
  EXPECT_EQ(left, c.left) << c.name;
  EXPECT_EQ(right, c.right) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Sound, LevelMeter,
    testing::Values(
        LevelCase{"16-bit stereo",
                  {2, 44100, 16},
                  {frame16({16384, 32767}), frame16({-16384, -32767})},
                  0,
                  -1386,
                  0},
        LevelCase{"16-bit stereo full scale",
                  {2, 44100, 16},
                  {frame16({-32768, 1}), frame16({100, -1})},
                  0,
                  0,
                  -10000},
        LevelCase{
            "16-bit mono 221", {1, 44100, 16}, {frame16({221}), frame16({-221})}, 0, -9998, -9998},
        LevelCase{"16-bit mono 220", {1, 44100, 16}, {frame16({-220})}, 0, -10000, -10000},
        LevelCase{"8-bit mono peak 1", {1, 22050, 8}, {Bytes{129}, Bytes{127}}, 0, -9704, -9704},
        LevelCase{"8-bit stereo", {2, 11025, 8}, {Bytes{0, 192}, Bytes{128, 64}}, 0, 0, -1386},
        LevelCase{"silence", {2, 44100, 16}, {frame16({0, 0})}, 0, -10000, -10000},
        LevelCase{"24-bit", {2, 44100, 24}, {Bytes{0, 0, 64, 0, 0, 64}}, -1, -10000, -10000},
        LevelCase{"6 channels",
                  {6, 44100, 16},
                  {frame16({9000, 9000, 9000, 9000, 9000, 9000})},
                  -1,
                  -10000,
                  -10000}),
    [](const testing::TestParamInfo<LevelCase>& info) { return caseName(info.param.name); });

using LevelMeterTest = SoundTest;

TEST_F(LevelMeterTest, StoppedOrPausedPlayersReportSilence) {
  ASSERT_EQ(openWave({}, pcm16(std::vector<std::int16_t>(2 * 44100, 20000))), 0);
  std::int32_t left = 1;
  std::int32_t right = 1;
  EXPECT_EQ(player.getLevels(&left, &right), 0);
  EXPECT_EQ(left, -10000);
  EXPECT_EQ(right, -10000);
  ASSERT_EQ(player.play(-1, 0), 0);
  ASSERT_TRUE(player.waitUntilSounding());
  ASSERT_EQ(player.pause(), 0);
  left = right = 1;
  EXPECT_EQ(player.getLevels(&left, &right), 0);
  EXPECT_EQ(left, -10000);
  EXPECT_EQ(right, -10000);
}

// The last 10 ms of the sound are loud on the left, its first 5 ms loud on the right,
// everything else quiet. With the output held, the play cursor is put where it needs
// to be and stays there while the levels are read.
TEST_F(LevelMeterTest, WindowWrappingPastTheBufferEndReadsBothRegions) {
  constexpr std::uint32_t kFrames = 2 * 44100;  // two seconds: the whole buffer
  std::vector<std::int16_t> samples(2 * kFrames, 1000);
  for (std::uint32_t k = kFrames - 441; k < kFrames; ++k) samples[2 * k] = 32767;
  for (std::uint32_t k = 0; k < 220; ++k) samples[2 * k + 1] = 32767;
  ASSERT_EQ(openWave({}, pcm16(samples)), 0);
  ASSERT_EQ(player.play(-1, 0), 0);
  const DWORD half = player.half();
  // Once the cursor is well inside the second half, the first holds the sound's start
  // again and stays untouched until the cursor returns to it.
  ASSERT_TRUE(waitUntil([&] {
    DWORD cursor = 0;
    player.soundBuffer()->GetCurrentPosition(&cursor, nullptr);
    return cursor > half + half / 4 && cursor < half + half / 2;
  }));
  ASSERT_EQ(player.pause(), 0);
  ASSERT_TRUE(tolvanne::dsound::holdOutput(directSound, true));

  struct Case {
    DWORD framesBeforeEnd;
    std::int32_t left;
    std::int32_t right;
  };
  for (Case c : {Case{40, 0, 0}, Case{441 + 881, -6978, -6978}, Case{881, 0, -6978}}) {
    ASSERT_EQ(player.soundBuffer()->SetCurrentPosition(2 * half - 4 * c.framesBeforeEnd), DS_OK);
    ASSERT_EQ(player.play(-1, 0), 0);  // resumes from Paused
    std::int32_t left = 1;
    std::int32_t right = 1;
    EXPECT_EQ(player.getLevels(&left, &right), 0);
    EXPECT_EQ(left, c.left) << c.framesBeforeEnd << " frames before the end";
    EXPECT_EQ(right, c.right) << c.framesBeforeEnd << " frames before the end";
    ASSERT_EQ(player.pause(), 0);
  }
  tolvanne::dsound::holdOutput(directSound, false);
}

}  // namespace
