// Output level metering: the peak of the 20 ms at the play cursor, per channel, read
// straight out of the streaming buffer.
#include <cmath>
#include <cstdlib>

#include "sound/direct_sound_base.h"

namespace {

// The floor of every reported level: the value for no playback, for a zero peak and for any level
// at or below it.
constexpr std::int32_t kSilence = -10000;

struct Peaks {
  std::int32_t left = 0;
  std::int32_t right = 0;
};

// Magnitude of one sample: 8-bit samples are unsigned around 128, giving 0 to 128; 16-bit ones are
// signed little-endian, giving 0 to 32768.
std::int32_t sampleValue(const std::uint8_t* p, std::uint32_t bits) {
  if (bits == 8) return std::abs(static_cast<std::int32_t>(p[0]) - 128);
  return std::abs(static_cast<std::int32_t>(static_cast<std::int16_t>(p[0] | (p[1] << 8))));
}

// Whole samples (mono) or whole frames (stereo) of one region; a trailing part of one
// is not examined.
void scanRegion(const void* region, DWORD bytes, std::uint32_t bits, std::uint32_t channels,
                Peaks* peaks) {
  if (!region) return;
  const auto* p = static_cast<const std::uint8_t*>(region);
  const std::uint32_t sampleBytes = bits / 8;
  const std::uint32_t frameBytes = sampleBytes * channels;
  // Example: 16-bit stereo has 4-byte frames, so a 10-byte region is read at 0 and 4 and its last
  // 2 bytes are skipped.
  for (DWORD at = 0; at + frameBytes <= bytes; at += frameBytes) {
    std::int32_t left = sampleValue(p + at, bits);
    if (left > peaks->left) peaks->left = left;
    if (channels == 2) {
      std::int32_t right = sampleValue(p + at + sampleBytes, bits);
      if (right > peaks->right) peaks->right = right;
    }
  }
}

// 2000 times the natural log of the peak's share of full scale: a 16-bit peak of 16384 gives
// -1386, full scale gives 0, and a peak of 1 gives -20794, held at the floor. A zero peak never
// reaches the logarithm.
std::int32_t levelOf(std::int32_t peak, double fullScale) {
  if (peak == 0) return kSilence;
  // Natural logarithm, truncated toward zero.
  auto level = static_cast<std::int32_t>(2000.0 * std::log(peak / fullScale));
  return level <= kSilence ? kSilence : level;
}

}  // namespace

std::int32_t CDirectSoundBase::getLevels(std::int32_t* left, std::int32_t* right) {
  std::int32_t levelLeft = kSilence;
  std::int32_t levelRight = kSilence;
  auto report = [&](std::int32_t result) {
    if (left) *left = levelLeft;
    if (right) *right = levelRight;
    return result;
  };
  if (!buffer) return report(-1);
  if (state.load(std::memory_order_acquire) != Playing) return report(0);
  const std::uint32_t bits = format.wBitsPerSample;
  const std::uint32_t channels = format.nChannels;
  if ((bits != 8 && bits != 16) || (channels != 1 && channels != 2)) return report(-1);

  // Example: 44100 Hz 16-bit stereo gives 4-byte frames and a window of 3527 bytes, since 0.02f is
  // slightly below 0.02; the scan skips the partial last frame.
  const std::uint32_t frameBytes = bits / 8 * channels;
  // 0.02 as the single-precision constant, the product in double precision.
  const auto window = static_cast<DWORD>(static_cast<double>(format.nSamplesPerSec) *
                                         static_cast<double>(0.02f) * frameBytes);
  DWORD cursor = 0;
  if (buffer->GetCurrentPosition(&cursor, nullptr) < 0) return report(-1);
  void* first = nullptr;
  DWORD firstBytes = 0;
  void* second = nullptr;
  DWORD secondBytes = 0;
  // The window may run past the end of the circular buffer; Lock then returns the remainder from
  // the buffer's start as the second region.
  if (buffer->Lock(cursor, window, &first, &firstBytes, &second, &secondBytes, 0) < 0) {
    return report(-1);
  }
  Peaks peaks;
  scanRegion(first, firstBytes, bits, channels, &peaks);
  scanRegion(second, secondBytes, bits, channels, &peaks);
  buffer->Unlock(first, firstBytes, second, secondBytes);

  const double fullScale = bits == 8 ? 128.0 : 32768.0;
  levelLeft = levelOf(peaks.left, fullScale);
  levelRight = channels == 2 ? levelOf(peaks.right, fullScale) : levelLeft;
  return report(0);
}
