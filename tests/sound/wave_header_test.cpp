// The RIFF WAVE walk and the looping fill, over files on disk, without a device.
#include <gtest/gtest.h>

#include "tests/sound/sound_fixture.h"

namespace {

using namespace tolvanne::test;

// Tag defaults to 1, so this is 4-byte frames at 176400 bytes a second.
const PcmFormat kStereo16 = {2, 44100, 16};

// For accepted files, the expected walk result plus where the data starts, how long it is, and the
// bits per sample read from fmt.
struct WalkCase {
  const char* name;
  Bytes file;
  std::int32_t result;
  std::uint32_t dataOffset = 0;  // when accepted
  std::uint32_t dataSize = 0;
  std::uint16_t bitsPerSample = 0;
};
// Lets gtest print the case name instead of dumping the bytes.
void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.name; }

class WaveWalk : public testing::TestWithParam<WalkCase> {
 protected:
  TempDir folder;
  InspectablePlayer player;
};

TEST_P(WaveWalk, FindsTheFormatAndTheDataOrRefuses) {
  const WalkCase& c = GetParam();
  std::filesystem::path path = folder.path() / "walk.wav";
  writeFile(path, c.file);
  EXPECT_EQ(player.walk(path), c.result) << c.name << ": " << player.refusalText();
  // A refusal must leave a reason. An accepted walk must also reset the data position to 0 and
  // leave cbSize at 18.
  if (c.result != 0) {
    EXPECT_STRNE(player.refusalText(), "") << c.name;
    return;
  }
  EXPECT_EQ(player.dataOffsetValue(), c.dataOffset) << c.name;
  EXPECT_EQ(player.dataSizeValue(), c.dataSize) << c.name;
  EXPECT_EQ(player.dataPositionValue(), 0u) << c.name;
  EXPECT_EQ(player.soundFormat().wBitsPerSample, c.bitsPerSample) << c.name;
  EXPECT_EQ(player.soundFormat().cbSize, 18) << c.name;
}

Bytes data(std::size_t bytes) { return Bytes(bytes, 0x11); }
PcmFormat withChannels(std::uint16_t channels) { return {channels, 44100, 16}; }

// Offsets are 12 bytes of RIFF header, plus 8 per chunk header, plus the bodies. Plain: 12 + 8 +
// 16 + 8 = 44. LIST adds 8 + 26 = 78. An 18- or 14-byte fmt gives 46 or 42. A 14-byte fmt cuts off
// wBitsPerSample, hence 0. Data first gives 12 + 8 = 20. Oversized data claims are accepted with
// the 400 bytes actually present. For the bytes-per-second case, 65535 * 2 * 200000 exceeds 2^32.
INSTANTIATE_TEST_SUITE_P(
    Sound, WaveWalk,
    testing::Values(
        WalkCase{"plain", waveFile(kStereo16, data(400)), 0, 44, 400, 16},
        WalkCase{"LIST between fmt and data",
                 riffWave({chunk("fmt ", fmtBody(kStereo16)), chunk("LIST", data(26)),
                           chunk("data", data(400))}),
                 0, 78, 400, 16},
        WalkCase{"fmt of 18 bytes",
                 riffWave({chunk("fmt ", fmtBody(kStereo16, 18)), chunk("data", data(400))}), 0, 46,
                 400, 16},
        WalkCase{"fmt of 14 bytes",
                 riffWave({chunk("fmt ", fmtBody(kStereo16, 14)), chunk("data", data(400))}), 0, 42,
                 400, 0},
        WalkCase{"data before fmt",
                 riffWave({chunk("data", data(400)), chunk("fmt ", fmtBody(kStereo16))}), 0, 20,
                 400, 16},
        WalkCase{"data claiming more than the file holds",
                 riffWave({chunk("fmt ", fmtBody(kStereo16)), chunk("data", data(400), 1u << 30)}),
                 0, 44, 400, 16},
        WalkCase{
            "data claiming 4 GiB",
            riffWave({chunk("fmt ", fmtBody(kStereo16)), chunk("data", data(400), 0xFFFFFFFF)}), 0,
            44, 400, 16},
        WalkCase{"cut short in a chunk header",
                 [] {
                   // Three stray bytes after the data, too few for a chunk header. The walk keeps
                   // what it already found.
                   Bytes file = waveFile(kStereo16, data(400));
                   file.insert(file.end(), {'L', 'I', 'S'});
                   return file;
                 }(),
                 0, 44, 400, 16},
        WalkCase{"no RIFF", Bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, -1},
        WalkCase{"no WAVE", chunk("RIFF", Bytes{'A', 'V', 'I', ' '}), -1},
        WalkCase{"empty", Bytes{}, -1},
        WalkCase{"no fmt", riffWave({chunk("data", data(400))}), -1},
        WalkCase{"no data", riffWave({chunk("fmt ", fmtBody(kStereo16))}), -1},
        WalkCase{"0 channels", waveFile(withChannels(0), data(400)), -1},
        WalkCase{"0 samples per second", waveFile({2, 0, 16}, data(400)), -1},
        WalkCase{"bytes per second past 32 bits", waveFile({65535, 200000, 16}, data(400)), -1},
        // A chunk size that would wrap a 32-bit count back to the start ends the walk.
        WalkCase{"chunk size near 4 GiB before the data",
                 riffWave({chunk("fmt ", fmtBody(kStereo16)), chunk("JUNK", data(8), 0xFFFFFFF8),
                           chunk("data", data(400))}),
                 -1}),
    [](const testing::TestParamInfo<WalkCase>& info) { return caseName(info.param.name); });

class WaveFill : public testing::Test {
 protected:
  void walk(const PcmFormat& format, const Bytes& sound) {
    std::filesystem::path path = folder.path() / "fill.wav";
    writeFile(path, waveFile(format, sound));
    // walk closes any earlier source first, so a test may walk again on the same player.
    ASSERT_EQ(player.walk(path), 0);
  }
  Bytes fill(std::size_t bytes, std::int32_t expected) {
    // 0xEE marks any byte the fill leaves unwritten.
    Bytes out(bytes, 0xEE);
    EXPECT_EQ(player.fillBuffer(out.data(), static_cast<std::uint32_t>(bytes)), expected);
    return out;
  }

  TempDir folder;
  InspectablePlayer player;
};

Bytes counting(std::size_t bytes) {
  Bytes out(bytes);
  // Adding 3 each step modulo 256 makes consecutive bytes always differ.
  for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(i * 3 + 1);
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(WaveFill, PassesEndWithSilenceAndKeepReturningTheEnd) {
  const Bytes sound = counting(400);
  walk(kStereo16, sound);
  player.setLoops(2, 0);
  // Two passes of 400 bytes, then 200 bytes of zero silence. The result 1 says the sound has
  // ended, and every later fill is silence too.
  EXPECT_EQ(fill(1000, 1), concat({sound, sound, Bytes(200, 0)}));
  EXPECT_EQ(fill(100, 1), Bytes(100, 0));
}

TEST_F(WaveFill, EndlessLoopRepeatsFromTheLoopStartInWholeFrames) {
  // 1000 bytes a second of 8-bit mono: a loop start of 250 ms is byte 250.
  const Bytes sound = counting(400);
  walk({1, 1000, 8}, sound);
  player.setLoops(-1, 250);
  Bytes tail(sound.begin() + 250, sound.end());
  // 400 + 150 + 150 = 700 bytes.
  EXPECT_EQ(fill(700, 0), concat({sound, tail, tail}));

  // 5000 bytes a second of 16-bit stereo: 1 ms is byte 5, inside the frame at byte 4,
  // where each further pass starts.
  walk({2, 1250, 16}, sound);
  player.setLoops(-1, 1);
  // 400 + 396 = 796 bytes, with the second pass starting at byte 4.
  EXPECT_EQ(fill(796, 0), concat({sound, Bytes(sound.begin() + 4, sound.end())}));
}

TEST_F(WaveFill, EightBitSilenceIsTheMidpoint) {
  walk({1, 8000, 8}, counting(10));
  player.setLoops(1, 0);
  // 10 data bytes, then 4 bytes of 0x80.
  EXPECT_EQ(fill(14, 1), concat({counting(10), Bytes(4, 0x80)}));
}

struct NoProgressCase {
  const char* name;
  std::size_t dataBytes;
  std::int32_t loopStartMs;
};
void PrintTo(const NoProgressCase& c, std::ostream* out) { *out << c.name; }

// Combines the fill fixture with a parameter so each case below reuses walk and fill.
class WaveFillWithoutProgress : public WaveFill,
                                public testing::WithParamInterface<NoProgressCase> {};

// Nothing lies between the loop start and the end, so an endless loop could never fill
// the region: the sound ends after its first pass instead.
TEST_P(WaveFillWithoutProgress, EndsInsteadOfLoopingForever) {
  const NoProgressCase& c = GetParam();
  const Bytes sound = counting(c.dataBytes);
  walk(kStereo16, sound);
  player.setLoops(-1, c.loopStartMs);
  Bytes expected = sound;
  // Padded with zeros, which is 16-bit silence, and ended with the result 1.
  expected.resize(4096, 0);
  EXPECT_EQ(fill(4096, 1), expected) << c.name;
}

// 1764 bytes at 176400 bytes a second last exactly 10 ms, so a 10 ms start lands on the end. 5000
// ms is 882000 bytes, far past 400.
INSTANTIATE_TEST_SUITE_P(
    Sound, WaveFillWithoutProgress,
    testing::Values(NoProgressCase{"empty data chunk", 0, 0},
                    NoProgressCase{"loop start at the end", 1764, 10},
                    NoProgressCase{"loop start past the end", 400, 5000},
                    NoProgressCase{"loop start far past the end", 400, 2000000000}),
    [](const testing::TestParamInfo<NoProgressCase>& info) { return caseName(info.param.name); });

}  // namespace
