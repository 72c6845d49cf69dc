// The streaming player on SDL's dummy driver: what it really mixed, and what its
// controls and queries report.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "tests/sound/sound_fixture.h"
#include "tests/support/fifo.h"

namespace {

using namespace tolvanne::test;
using Player = IDirectSoundPlayer;

// Frames in one second of the sounds opened with openWave({}); kRate * 3 / 2 is a second and a
// half.
constexpr std::size_t kRate = 44100;

// A square wave of constant magnitude on both channels.
Bytes squareWave(std::size_t frames, std::int16_t magnitude) {
  std::vector<std::int16_t> samples(2 * frames);
  for (std::size_t k = 0; k < frames; ++k) {
    // The sign flips every 50 frames while the size stays the same, so every block peak equals
    // magnitude / 32768: 16384 gives the 0.5 the tests compare with.
    std::int16_t value = (k / 50) % 2 ? magnitude : static_cast<std::int16_t>(-magnitude);
    samples[2 * k] = samples[2 * k + 1] = value;
  }
  return pcm16(samples);
}

std::vector<std::int16_t> repeated(const std::vector<std::int16_t>& samples, std::size_t fromFrame,
                                   int times) {
  std::vector<std::int16_t> out;
  // Samples are interleaved stereo, so frame fromFrame starts at sample 2 * fromFrame; with
  // fromFrame = 2 * kRate on a 2.5 s sound, each copy is its last half second.
  for (int i = 0; i < times; ++i)
    out.insert(out.end(), samples.begin() + 2 * fromFrame, samples.end());
  return out;
}

int threadCount() {
  int count = 0;
  // Each thread of the process has one entry under /proc/self/task, and the names starting with a
  // dot are the . and .. entries; if the folder cannot be opened, the count is 0.
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

// The fewest threads seen over a few milliseconds: a thread that was just joined may
// linger in the task list for a moment after it has ended.
int settledThreadCount() {
  // Six readings taken 1 ms apart; the minimum is kept rather than the last, since a lingering
  // thread can only make a count too high.
  int fewest = threadCount();
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    fewest = std::min(fewest, threadCount());
  }
  return fewest;
}

using PlayerTest = SoundTest;

TEST_F(PlayerTest, LoopedSoundContinuesAcrossItsEnd) {
  std::vector<std::int16_t> samples = distinctStereo(kRate * 3 / 2);
  ASSERT_EQ(openWave({}, pcm16(samples)), 0);
  ASSERT_EQ(player.play(-1, 0), 0);
  // Four seconds of a 1.5 s loop cross its end at 1.5 s and at 3 s, so three copies back to back
  // cover the whole capture.
  std::vector<int> out = soundFrom(0, kRate * 4);
  ASSERT_FALSE(out.empty());
  std::vector<std::int16_t> expected = repeated(samples, 0, 3);
  expected.resize(out.size());  // four seconds: two ends of the sound passed
  EXPECT_EQ(firstMismatch(out, expected), -1);
  EXPECT_EQ(player.getState(), Player::Playing);
}

TEST_F(PlayerTest, PlayOnceStopsAfterOnePass) {
  std::vector<std::int16_t> samples = distinctStereo(kRate / 2);
  ASSERT_EQ(openWave({}, pcm16(samples)), 0);
  // play(1, 0) plays one pass; after the half second of sound, a second of zeros (2 * kRate
  // interleaved samples) must follow.
  ASSERT_EQ(player.play(1, 0), 0);
  std::vector<int> out = soundFrom(0, kRate / 2 + kRate);
  ASSERT_FALSE(out.empty());
  std::vector<std::int16_t> expected = samples;
  expected.resize(samples.size() + 2 * kRate, 0);  // then silence
  EXPECT_EQ(firstMismatch(out, expected), -1);
  EXPECT_TRUE(waitUntil([&] { return player.getState() == Player::Stopped; }));
}

TEST_F(PlayerTest, LoopCountAndLoopStartRepeatTheTailOfTheSound) {
  std::vector<std::int16_t> samples = distinctStereo(kRate * 5 / 2);
  ASSERT_EQ(openWave({}, pcm16(samples)), 0);
  // A loop count of 3 with loop start 2000 ms: the whole 2.5 s once, then the tail from 2 s (frame
  // 2 * kRate) twice, then a second of silence.
  ASSERT_EQ(player.play(3, 2000), 0);
  EXPECT_EQ(player.getLoopCount(), 3);
  std::vector<std::int16_t> expected = samples;
  std::vector<std::int16_t> tail = repeated(samples, 2 * kRate, 2);
  expected.insert(expected.end(), tail.begin(), tail.end());
  expected.resize(expected.size() + kRate, 0);
  std::vector<int> out = soundFrom(0, expected.size() / 2);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(firstMismatch(out, expected), -1);
  EXPECT_TRUE(waitUntil([&] { return player.getState() == Player::Stopped; }));
}

TEST_F(PlayerTest, PauseThenPlayResumesWhereItPaused) {
  std::vector<std::int16_t> samples = distinctStereo(kRate * 3);
  ASSERT_EQ(openWave({}, pcm16(samples)), 0);
  ASSERT_EQ(player.play(-1, 0), 0);
  ASSERT_FALSE(soundFrom(0, kRate / 2).empty());
  ASSERT_EQ(player.pause(), 0);
  EXPECT_EQ(player.getState(), Player::Paused);
  DWORD pausedAt = 0;
  player.soundBuffer()->GetCurrentPosition(&pausedAt, nullptr);
  std::size_t gapFrom = capture->frames();
  ASSERT_TRUE(capture->waitForFrames(gapFrom + 8192));
  // The cursor read while paused must still be in the same place after 8192 more frames have been
  // mixed.
  DWORD still = 0;
  player.soundBuffer()->GetCurrentPosition(&still, nullptr);
  EXPECT_EQ(still, pausedAt);
  ASSERT_EQ(player.play(-1, 0), 0);
  EXPECT_EQ(player.getState(), Player::Playing);
  ASSERT_TRUE(capture->waitForFrames(capture->frames() + kRate));

  // Leaving out the silent gap, the output is the sound without a break.
  std::vector<float> all = capture->samples();
  std::vector<std::int16_t> heard;
  // Frames where both channels are exactly zero are taken as the pause gap and dropped; what
  // remains must equal the start of the sound looped twice.
  for (std::size_t frame = firstSoundingFrame(all); 2 * frame + 1 < all.size(); ++frame) {
    if (all[2 * frame] == 0.0f && all[2 * frame + 1] == 0.0f) continue;
    heard.push_back(static_cast<std::int16_t>(asSample16(all[2 * frame])));
    heard.push_back(static_cast<std::int16_t>(asSample16(all[2 * frame + 1])));
  }
  ASSERT_GT(heard.size(), 2 * kRate);
  std::vector<std::int16_t> looped = repeated(samples, 0, 2);
  // Keeps the slice taken below within the looped samples.
  ASSERT_LE(heard.size(), looped.size());
  std::vector<int> start(looped.begin(), looped.begin() + heard.size());
  EXPECT_EQ(firstMismatch(start, heard), -1);
}

TEST_F(PlayerTest, PauseWhileStoppedChangesNothingSoPlayStartsTheStream) {
  ASSERT_EQ(openWave({}, squareWave(kRate, 1000)), 0);
  // Counted after the open and before any play, so the difference checked below is the streaming
  // thread alone.
  const int idle = settledThreadCount();
  // Pausing a stopped player returns 0 but leaves it Stopped, so the play that follows must start
  // a new stream.
  ASSERT_EQ(player.pause(), 0);
  EXPECT_EQ(player.getState(), Player::Stopped);
  // Only a streaming thread refills the buffer and carries a fade to its end.
  ASSERT_EQ(player.play(-1, 0), 0);
  EXPECT_EQ(settledThreadCount(), idle + 1);
  ASSERT_TRUE(player.waitUntilSounding());
  ASSERT_EQ(player.stop(10.0f), 0);
  EXPECT_TRUE(
      waitUntil([&] { return player.getState() == Player::Stopped; }, std::chrono::seconds(5)));
  // The fade at rate 10 ends the stream by itself, and the thread must then end without any
  // further call.
  EXPECT_TRUE(waitUntil([&] { return threadCount() == idle; }, std::chrono::seconds(5)));
}

TEST_F(PlayerTest, PlayRightAfterStopNeverLeavesTwoStreamingThreads) {
  ASSERT_EQ(openWave({}, squareWave(kRate, 1000)), 0);
  const int idle = settledThreadCount();
  ASSERT_EQ(player.play(-1, 0), 0);
  EXPECT_EQ(settledThreadCount(), idle + 1);
  for (int i = 0; i < 10; ++i) {
    // Stop with no fade and an immediate play, ten times over: a thread that outlived its stop
    // would show up as idle + 2.
    ASSERT_EQ(player.stop(0.0f), 0);
    ASSERT_EQ(player.play(-1, 0), 0);
    EXPECT_EQ(settledThreadCount(), idle + 1) << "after restart " << i;
  }
  player.close();
  EXPECT_EQ(settledThreadCount(), idle);
}

TEST_F(PlayerTest, EndedThreadIsJoinedByTheNextPlayAndByClose) {
  ASSERT_EQ(openWave({}, squareWave(kRate / 4, 1000)), 0);
  const int idle = settledThreadCount();
  for (int pass = 0; pass < 2; ++pass) {
    // A quarter second played once ends on its own; the second pass checks that a play after an
    // ended stream starts again and that its thread also goes away.
    ASSERT_EQ(player.play(1, 0), 0);
    ASSERT_TRUE(waitUntil([&] { return player.getState() == Player::Stopped; }));
    ASSERT_TRUE(waitUntil([&] { return threadCount() == idle; }));
  }
  player.close();
  EXPECT_EQ(settledThreadCount(), idle);
}

TEST_F(PlayerTest, FadeOutLowersTheLevelStepByStepThenStops) {
  ASSERT_EQ(openWave({}, squareWave(kRate * 2, 16384)), 0);
  ASSERT_EQ(player.play(-1, 0), 0);
  ASSERT_FALSE(soundFrom(0, kRate / 4).empty());
  std::size_t from = capture->frames();
  // With a fade rate, stop becomes a gradual fall, and the player stays Playing until the level
  // reaches the bottom.
  ASSERT_EQ(player.stop(10.0f), 0);
  EXPECT_EQ(player.getState(), Player::Playing);  // fading, not cut
  ASSERT_TRUE(waitUntil([&] { return player.getState() == Player::Stopped; }));
  EXPECT_EQ(player.getVolume(), 0);  // the volume from before the fade
  ASSERT_TRUE(capture->waitForFrames(capture->frames() + 8192));

  std::vector<float> peaks = blockPeaks(from);
  std::vector<float> levels;  // the distinct levels on the way down
  for (std::size_t i = 1; i < peaks.size(); ++i) {
    // Peaks never rise during the fade, with 1e-6 allowed for rounding.
    EXPECT_LE(peaks[i], peaks[i - 1] + 1e-6f) << "block " << i;
    // Levels under 99% of the full 0.5 are counted once per distinct step, so a fade that jumped
    // straight to silence would give fewer than three.
    if (peaks[i] > 0.0f && peaks[i] < 0.5f * 0.99f &&
        (levels.empty() || levels.back() - peaks[i] > 1e-5f)) {
      levels.push_back(peaks[i]);
    }
  }
  EXPECT_GE(levels.size(), 3u);
  ASSERT_FALSE(levels.empty());
  EXPECT_LT(levels.back(), 0.5f * 0.02f);  // down past -34 dB before the stop
  EXPECT_EQ(peaks.back(), 0.0f);
}

TEST_F(PlayerTest, SlowFadeStepsTruncateToNothing) {
  ASSERT_EQ(openWave({}, squareWave(kRate * 2, 16384)), 0);
  ASSERT_EQ(player.play(-1, 0), 0);
  ASSERT_FALSE(soundFrom(0, kRate / 4).empty());
  ASSERT_EQ(player.stop(0.01f), 0);
  // After a second of this fade the player is still Playing, and the last 1024 frames lie within
  // 1% of full level, about 0.09 dB down.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(player.getState(), Player::Playing);
  std::vector<float> peaks = blockPeaks(capture->frames() - 1024);
  ASSERT_FALSE(peaks.empty());
  // A poll late by more than 100 ms may take off one hundredth of a decibel.
  EXPECT_GE(peaks.back(), 0.5f * 0.99f);
}

TEST_F(PlayerTest, PlayDuringAFadeRestoresTheLevelAtOnce) {
  ASSERT_EQ(openWave({}, squareWave(kRate * 2, 16384)), 0);
  ASSERT_EQ(player.play(-1, 0), 0);
  ASSERT_FALSE(soundFrom(0, kRate / 4).empty());
  std::size_t from = capture->frames();
  ASSERT_EQ(player.stop(0.5f), 0);
  // Waits until the fade has taken the block peak below 95% of 0.5, so the play below lands in the
  // middle of the fade.
  ASSERT_TRUE(waitUntil([&] {
    std::vector<float> peaks = blockPeaks(from);
    return !peaks.empty() && peaks.back() < 0.5f * 0.95f;
  }));
  ASSERT_EQ(player.play(-1, 0), 0);
  std::size_t after = capture->frames() + 1024;  // past the block mixed meanwhile
  ASSERT_TRUE(capture->waitForFrames(after + 8192));
  // Every block after the play must be back at exactly 0.5, which shows the level is restored at
  // once rather than ramped.
  for (float peak : blockPeaks(after)) EXPECT_FLOAT_EQ(peak, 0.5f);
  EXPECT_EQ(player.getState(), Player::Playing);
}

TEST_F(PlayerTest, PausedPlayerStopsAtOnceEvenWithAFadeRate) {
  ASSERT_EQ(openWave({}, squareWave(kRate, 1000)), 0);
  ASSERT_EQ(player.play(-1, 0), 0);
  ASSERT_EQ(player.pause(), 0);
  // Even with a fade rate, stop on a paused player leaves it Stopped at once instead of Playing
  // through a fade.
  ASSERT_EQ(player.stop(0.1f), 0);
  EXPECT_EQ(player.getState(), Player::Stopped);
}

TEST_F(PlayerTest, MasterVolumeSetBeforeTheOpenScalesTheOutput) {
  // Set before the open and kept through it; -400 is -4 dB in hundredths, an amplitude of
  // 10^(-4/20) = 0.630957, so a 0.5 peak becomes about 0.3155.
  EXPECT_EQ(player.setMasterVolume(-400), 0);
  ASSERT_EQ(openWave({}, squareWave(kRate, 16384)), 0);
  EXPECT_EQ(player.getMasterVolume(), -400);
  ASSERT_EQ(player.play(-1, 0), 0);
  ASSERT_FALSE(soundFrom(0, 1).empty());
  // Starts 1024 frames past the present, so no block mixed before the check is measured.
  std::size_t from = capture->frames() + 1024;
  ASSERT_TRUE(capture->waitForFrames(from + 8192));
  for (float peak : blockPeaks(from)) EXPECT_NEAR(peak, 0.5f * 0.630957f, 1e-4f);
}

TEST_F(PlayerTest, SpeedTwoThousandReadsTheSoundAtTwiceItsRate) {
  std::vector<std::int16_t> ramp(kRate);
  // A ramp from 1 to 20000 on one channel; reading it at twice the rate makes consecutive output
  // samples differ by 2.
  for (std::size_t k = 0; k < kRate; ++k) ramp[k] = static_cast<std::int16_t>(k % 20000 + 1);
  ASSERT_EQ(openWave({1, 44100, 16}, pcm16(ramp)), 0);
  ASSERT_EQ(player.setSpeed(2000, 0.0f), 0);
  EXPECT_EQ(player.getSpeed(), 2000);
  ASSERT_EQ(player.play(-1, 0), 0);
  std::vector<int> out = soundFrom(0, 8192);
  ASSERT_FALSE(out.empty());
  int doubled = 0;
  // Only the left entries out[2 * frame] are compared; 8000 of the 8191 neighbouring pairs must
  // step by 2, which leaves room for a few that do not.
  for (std::size_t frame = 1; frame < 8192; ++frame)
    doubled += out[2 * frame] - out[2 * frame - 2] == 2;
  EXPECT_GT(doubled, 8000);
}

// One property per case: set applies a target with a rate, get reads the current value, and start
// is what get must report before the set.
struct RampCase {
  const char* name;
  std::function<std::int32_t(Player&, std::int32_t, float)> set;
  std::function<std::int32_t(const Player&)> get;
  std::int32_t start;
  std::int32_t target;
  float rate;
};
void PrintTo(const RampCase& c, std::ostream* out) { *out << c.name; }

class PlayerRamp : public SoundTest, public testing::WithParamInterface<RampCase> {};

TEST_P(PlayerRamp, MovesTowardTheTargetAtEachPoll) {
  const RampCase& c = GetParam();
  ASSERT_EQ(openWave({}, squareWave(kRate * 2, 16384)), 0);
  ASSERT_EQ(player.play(-1, 0), 0);
  ASSERT_TRUE(player.waitUntilSounding());
  // The value before the set is the first entry, and each later change is appended, so seen holds
  // every distinct value the polls observed.
  std::vector<std::int32_t> seen = {c.get(player)};
  ASSERT_EQ(c.set(player, c.target, c.rate), 0);
  ASSERT_TRUE(waitUntil([&] {
    std::int32_t now = c.get(player);
    if (now != seen.back()) seen.push_back(now);
    return now == c.target;
  })) << c.name;
  EXPECT_EQ(seen.front(), c.start);
  int between = 0;
  for (std::size_t i = 1; i < seen.size(); ++i) {
    // Each new value must be strictly closer to the target, and at least two must lie between
    // start and target, so a single jump fails.
    EXPECT_LT(std::abs(seen[i] - c.target), std::abs(seen[i - 1] - c.target)) << c.name;
    between += seen[i] != c.target;
  }
  EXPECT_GE(between, 2) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Player, PlayerRamp,
    testing::Values(
        RampCase{"volume", [](Player& p, std::int32_t v, float r) { return p.setVolume(v, r); },
                 [](const Player& p) { return p.getVolume(); }, 0, -300, 0.5f},
        RampCase{"pan", [](Player& p, std::int32_t v, float r) { return p.setPan(v, r); },
                 [](const Player& p) { return p.getPan(); }, 0, 5000, 5.0f},
        RampCase{"speed", [](Player& p, std::int32_t v, float r) { return p.setSpeed(v, r); },
                 [](const Player& p) { return p.getSpeed(); }, 1000, 500, 2.0f}),
    [](const testing::TestParamInfo<RampCase>& info) { return caseName(info.param.name); });

TEST_F(PlayerTest, VolumeRampEndsAtTheTargetLevel) {
  ASSERT_EQ(openWave({}, squareWave(kRate * 2, 16384)), 0);
  ASSERT_EQ(player.play(-1, 0), 0);
  ASSERT_TRUE(player.waitUntilSounding());
  ASSERT_EQ(player.setVolume(-300, 0.5f), 0);
  ASSERT_TRUE(waitUntil([&] { return player.getVolume() == -300; }));
  std::size_t from = capture->frames() + 1024;
  ASSERT_TRUE(capture->waitForFrames(from + 4096));
  // -300 is -3 dB, an amplitude of 0.707946, so the ramp must end exactly at the target level and
  // not short of it.
  for (float peak : blockPeaks(from)) EXPECT_NEAR(peak, 0.5f * 0.707946f, 1e-4f);
}

struct LimitCase {
  const char* name;
  std::function<std::int32_t(Player&)> set;
  std::function<std::int32_t(const Player&)> get;
  // The value get must report after the single fixed set call.
  std::int32_t expected;
};
void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class PlayerLimit : public SoundTest, public testing::WithParamInterface<LimitCase> {};

TEST_P(PlayerLimit, SettersLimitTheirValues) {
  const LimitCase& c = GetParam();
  ASSERT_EQ(openWave({}, squareWave(kRate, 1000)), 0);
  EXPECT_EQ(c.set(player), 0) << c.name;
  EXPECT_EQ(c.get(player), c.expected) << c.name;
}

// The limits these cases show: master volume and volume between -10000 and 0, pan between -10000
// and 10000, and speed between 10 and 2000.
INSTANTIATE_TEST_SUITE_P(
    Player, PlayerLimit,
    testing::Values(LimitCase{"master -20000", [](Player& p) { return p.setMasterVolume(-20000); },
                              [](const Player& p) { return p.getMasterVolume(); }, -10000},
                    LimitCase{"master 500", [](Player& p) { return p.setMasterVolume(500); },
                              [](const Player& p) { return p.getMasterVolume(); }, 0},
                    LimitCase{"volume -20000", [](Player& p) { return p.setVolume(-20000, 0.0f); },
                              [](const Player& p) { return p.getVolume(); }, -10000},
                    LimitCase{"volume 300", [](Player& p) { return p.setVolume(300, 0.0f); },
                              [](const Player& p) { return p.getVolume(); }, 0},
                    LimitCase{"pan 12000", [](Player& p) { return p.setPan(12000, 0.0f); },
                              [](const Player& p) { return p.getPan(); }, 10000},
                    LimitCase{"pan -12000", [](Player& p) { return p.setPan(-12000, 0.0f); },
                              [](const Player& p) { return p.getPan(); }, -10000},
                    LimitCase{"speed 5", [](Player& p) { return p.setSpeed(5, 0.0f); },
                              [](const Player& p) { return p.getSpeed(); }, 10},
                    LimitCase{"speed 3000", [](Player& p) { return p.setSpeed(3000, 0.0f); },
                              [](const Player& p) { return p.getSpeed(); }, 2000}),
    [](const testing::TestParamInfo<LimitCase>& info) { return caseName(info.param.name); });

TEST_F(PlayerTest, VolumeDuringAFadeIsStoredUnlimitedUntilTheFadeEnds) {
  ASSERT_EQ(openWave({}, squareWave(kRate * 2, 16384)), 0);
  ASSERT_EQ(player.play(-1, 0), 0);
  ASSERT_EQ(player.stop(0.001f), 0);  // a fade whose steps stay at 0
  // While that fade is active, setVolume stores -20000 as given, without the limit to -10000 seen
  // in the PlayerLimit cases.
  ASSERT_EQ(player.setVolume(-20000, 1.0f), 0);
  EXPECT_EQ(player.getVolume(), -20000);
}

TEST(PlayerWithoutSound, EveryBufferOperationRefuses) {
  CDirectSoundWave player;
  std::int32_t left = 0;
  std::int32_t right = 0;
  EXPECT_EQ(player.play(-1, 0), -1);
  EXPECT_EQ(player.pause(), -1);
  EXPECT_EQ(player.stop(1.0f), -1);
  EXPECT_EQ(player.setPosition(0), -1);
  EXPECT_EQ(player.setVolume(-100, 0.0f), -1);
  EXPECT_EQ(player.setPan(100, 0.0f), -1);
  EXPECT_EQ(player.setSpeed(500, 0.0f), -1);
  // getLevels still writes silence, -10000, to both levels when it refuses.
  EXPECT_EQ(player.getLevels(&left, &right), -1);
  EXPECT_EQ(left, -10000);
  EXPECT_EQ(right, -10000);
  // The master volume needs no sound: it is accepted and limited to -10000.
  EXPECT_EQ(player.setMasterVolume(-20000), 0);
  EXPECT_EQ(player.getMasterVolume(), -10000);
  EXPECT_EQ(player.fillBuffer(&left, 4), 1);  // no data: silence, never a hang
  EXPECT_EQ(left, 0);
  // The base class fillBuffer, called directly, refuses with -1, where the player's own version
  // writes silence.
  EXPECT_EQ(player.CDirectSoundBase::fillBuffer(&left, 4), -1);
  char name[kPlayerNameSize] = "x";
  EXPECT_EQ(player.getName(name), 0);
  EXPECT_STREQ(name, "");
}

TEST_F(PlayerTest, OpenRecordsTheNameAndCloseEmptiesIt) {
  std::filesystem::path path = writeWave("named.wav", waveFile({}, squareWave(1000, 100)));
  ASSERT_EQ(player.open(directSound, path.c_str()), 0);
  char name[kPlayerNameSize] = {};
  EXPECT_EQ(player.getName(name), 0);
  // The name recorded is the path exactly as it was passed to open.
  EXPECT_EQ(std::string(name), path.string());
  player.close();
  EXPECT_EQ(player.getName(name), 0);
  EXPECT_STREQ(name, "");
  // After close the player holds no sound, so play refuses just as it does before any open.
  EXPECT_EQ(player.play(-1, 0), -1);
}

TEST_F(PlayerTest, OpenOfAMissingOrRefusedFileFailsAndSaysWhy) {
  ASSERT_TRUE(makeFifo(folder.path() / "fifo.wav"));
  std::filesystem::create_directory(folder.path() / "folder.wav");
  writeWave("text.wav", Bytes{'h', 'e', 'l', 'l', 'o'});
  // A format the device refuses: 12 bits per sample.
  writeWave("odd.wav", waveFile({2, 44100, 12}, Bytes(600, 0)));
  struct Case {
    const char* file;
    const char* reason;  // null: nothing there to explain
  };
  const Case cases[] = {{"absent.wav", nullptr},
                        {"fifo.wav", "not a regular file"},
                        {"folder.wav", "not a regular file"},
                        {"text.wav", "no \"RIFF\" at the start"},
                        {"odd.wav", "the sound device refused a buffer for its format"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::int32_t result = 0;
    // Each open runs under the FIFO watch, so opening fifo.wav must fail without waiting for a
    // writer; the other files simply pass through the same check.
    EXPECT_TRUE(returnsWithoutAWriter(folder.path() / "fifo.wav", [&] {
      result = player.open(directSound, (folder.path() / c.file).c_str());
    }));
    EXPECT_EQ(result, -1);
    if (c.reason) {
      EXPECT_STREQ(player.refusalReason(), c.reason);
    } else {
      EXPECT_EQ(player.refusalReason(), nullptr);
    }
    // A failed open leaves nothing to play.
    EXPECT_EQ(player.play(-1, 0), -1);
  }
}

TEST_F(PlayerTest, SetPositionCountsWholeFramesUpToTheEnd) {
  ASSERT_EQ(openWave({}, squareWave(kRate * 2, 1000)), 0);
  struct Case {
    std::int32_t ms;
    std::uint32_t position;
  };
  // Milliseconds turn into whole 4-byte frames: 1 ms is 44.1 frames, kept as 44, or 176 bytes;
  // 60000 ms stops at the two-second end, 352800; negative values give 0.
  for (Case c : {Case{1000, 176400}, Case{60000, 352800}, Case{0, 0}, Case{-5, 0}, Case{1, 176}}) {
    EXPECT_EQ(player.setPosition(c.ms), 0);
    EXPECT_EQ(player.dataPositionValue(), c.position) << c.ms << " ms";
  }
}

TEST_F(PlayerTest, CloseDuringPlaybackAndDestructionStopTheThread) {
  ASSERT_EQ(openWave({}, squareWave(kRate * 2, 1000)), 0);
  const int idle = settledThreadCount();
  {
    InspectablePlayer second;
    std::filesystem::path path = writeWave("second.wav", waveFile({}, squareWave(kRate, 1000)));
    ASSERT_EQ(second.open(directSound, path.c_str()), 0);
    ASSERT_EQ(second.play(-1, 0), 0);
    ASSERT_EQ(player.play(-1, 0), 0);
    // Two playing players mean two streaming threads beyond the idle count.
    EXPECT_EQ(settledThreadCount(), idle + 2);
  }
  // Leaving the block destroys second while it is playing, and its thread must end with it.
  EXPECT_EQ(settledThreadCount(), idle + 1);
  // close on a playing player ends its thread as well.
  player.close();
  EXPECT_EQ(settledThreadCount(), idle);
}

}  // namespace
