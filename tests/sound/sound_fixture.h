// The sound suite's fixture: a DirectSound object on SDL's test driver with its mixed
// output captured, a folder for sound files, and a player whose buffer and source
// fields tests may look at.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/dsound/dsound.h"
#include "sound/direct_sound_wave.h"
#include "tests/dsound/output_capture.h"
#include "tests/sound/wave_files.h"
#include "tests/support/temp_dir.h"

namespace tolvanne::test {

class InspectablePlayer : public CDirectSoundWave {
 public:
  ~InspectablePlayer() override { waitForThread(); }

  IDirectSoundBuffer8* soundBuffer() const { return buffer; }
  const WAVEFORMATEX& soundFormat() const { return format; }
  std::uint32_t half() const { return halfBufferSize; }
  std::uint32_t dataOffsetValue() const { return dataOffset; }
  std::uint32_t dataSizeValue() const { return dataSize; }
  std::uint32_t dataPositionValue() const { return dataPosition; }
  std::uint32_t bytesPerSecondValue() const { return bytesPerSecond; }
  const char* refusalText() const { return refusal ? refusal : ""; }

  // The header walk alone over a file, as the opens run it.
  std::int32_t walk(const std::filesystem::path& path) {
    closeSource();
    file = std::fopen(path.c_str(), "rb");
    if (!file) return -1;
    return readWaveHeader(&format);
  }
  // The loop settings as play stores them, for fills without the streaming thread.
  void setLoops(std::int32_t count, std::int32_t startMs) {
    loopCount = count;
    loopStart = startMs * 0.001;
    loopsDone = 0;
  }
  // Waits until the streaming buffer plays: its first half is filled by then.
  bool waitUntilSounding() const {
    return waitUntil([&] {
      DWORD cursor = 0;
      return buffer && buffer->GetCurrentPosition(&cursor, nullptr) == DS_OK && cursor > 0;
    });
  }
};

class SoundTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DirectSoundCreate8(nullptr, &directSound, nullptr), DS_OK);
    capture = std::make_unique<OutputCapture>(directSound);
  }
  void TearDown() override {
    player.close();
    capture.reset();
    if (directSound) directSound->Release();
  }

  std::filesystem::path writeWave(const std::string& name, const Bytes& bytes) {
    std::filesystem::path path = folder.path() / name;
    writeFile(path, bytes);
    return path;
  }
  std::int32_t openWave(const PcmFormat& format, const Bytes& data) {
    return player.open(directSound, writeWave("sound.wav", waveFile(format, data)).c_str());
  }

  // The captured output from the first sounding frame since `from` on, `frames` frames
  // of it, as 16-bit samples (exact at unity gain); empty if it never came.
  std::vector<int> soundFrom(std::size_t from, std::size_t frames) {
    std::size_t start = static_cast<std::size_t>(-1);
    bool came = waitUntil([&] {
      start = firstSoundingFrame(capture->samples(), from);
      return start != static_cast<std::size_t>(-1);
    });
    if (!came || !capture->waitForFrames(start + frames)) return {};
    std::vector<float> all = capture->samples();
    std::vector<int> samples(2 * frames);
    for (std::size_t i = 0; i < 2 * frames; ++i) samples[i] = asSample16(all[2 * start + i]);
    return samples;
  }

  // The largest absolute sample of each block of `frames` frames from `from` on.
  std::vector<float> blockPeaks(std::size_t from, std::size_t frames = 1024) {
    std::vector<float> all = capture->samples();
    std::vector<float> peaks;
    for (std::size_t at = from; 2 * (at + frames) <= all.size(); at += frames) {
      float peak = 0.0f;
      for (std::size_t i = 2 * at; i < 2 * (at + frames); ++i)
        peak = std::max(peak, std::abs(all[i]));
      peaks.push_back(peak);
    }
    return peaks;
  }

  TempDir folder;
  IDirectSound8* directSound = nullptr;
  std::unique_ptr<OutputCapture> capture;
  InspectablePlayer player;
};

// Where the output differs from `expected` (16-bit samples), or -1.
inline long firstMismatch(const std::vector<int>& output,
                          const std::vector<std::int16_t>& expected) {
  std::size_t count = std::min(output.size(), expected.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (output[i] != expected[i]) return static_cast<long>(i);
  }
  return output.size() == expected.size() ? -1 : static_cast<long>(count);
}

}  // namespace tolvanne::test
