// The mixer: reads a buffer at its frequency (linear interpolation between frames when
// that differs from the device rate), applies volume and pan, advances and wraps the
// play cursor.
#include <algorithm>
#include <cmath>

#include "platform/dsound/device.h"

namespace tolvanne::dsound {
namespace {

// Linear gain of an attenuation in hundredths of a decibel; -10000 and below is silence.
float gainOf(long attenuation) {
  // Gain is 10^(attenuation/2000): -600 gives about 0.5, -2000 gives 0.1 and 0 gives 1.
  // DSBVOLUME_MIN and below give exactly 0.
  if (attenuation <= DSBVOLUME_MIN) return 0.0f;
  return static_cast<float>(std::pow(10.0, static_cast<double>(attenuation) / 2000.0));
}

// Turns one little-endian sample into a float in [-1, 1). 8-bit is unsigned around 128, so 0x80
// reads 0 and 0x00 reads -1.
template <int Bits>
float sampleAt(const std::uint8_t* p) {
  if constexpr (Bits == 8) {
    return static_cast<float>(static_cast<int>(p[0]) - 128) * (1.0f / 128.0f);
  } else if constexpr (Bits == 16) {
    auto value = static_cast<std::int16_t>(p[0] | (p[1] << 8));
    return static_cast<float>(value) * (1.0f / 32768.0f);
  } else if constexpr (Bits == 24) {
    // Placing the 24 bits at the top and shifting the signed value back right sign-extends it:
    // bytes FF FF FF read as -1 before scaling.
    auto raw = static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) << 8;
    return static_cast<float>(static_cast<std::int32_t>(raw) >> 8) * (1.0f / 8388608.0f);
  } else {
    auto raw = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    return static_cast<float>(static_cast<std::int32_t>(raw)) * (1.0f / 2147483648.0f);
  }
}

// A snapshot of the buffer's state for one block, so the per-frame loop reads plain locals instead
// of atomics.
struct MixJob {
  const std::uint8_t* memory;
  std::uint32_t frameCount;
  std::uint32_t blockAlign;
  bool stereo;
  bool looping;
  std::uint64_t position;  // 32.32 frames
  std::uint64_t step;      // 32.32 frames per device frame
  float gainLeft;
  float gainRight;
};

// Returns false when a buffer that does not loop has played to its end.
template <int Bits>
bool mixFrames(MixJob* job, float* out, int frames) {
  constexpr std::uint32_t kSampleBytes = Bits / 8;
  const std::uint64_t end = static_cast<std::uint64_t>(job->frameCount) << 32;
  std::uint64_t position = job->position;
  for (int i = 0; i < frames; ++i) {
    auto index = static_cast<std::uint32_t>(position >> 32);
    std::uint32_t next = index + 1;
    // The last frame interpolates toward frame 0 when looping, otherwise toward itself, so reads
    // never pass the memory's end.
    if (next == job->frameCount) next = job->looping ? 0 : index;
    const std::uint8_t* a = job->memory + static_cast<std::size_t>(index) * job->blockAlign;
    const std::uint8_t* b = job->memory + static_cast<std::size_t>(next) * job->blockAlign;
    float left0 = sampleAt<Bits>(a);
    float left1 = sampleAt<Bits>(b);
    float right0 = job->stereo ? sampleAt<Bits>(a + kSampleBytes) : left0;
    float right1 = job->stereo ? sampleAt<Bits>(b + kSampleBytes) : left1;
    // The low 32 bits are the fraction between frames: 0x80000000 is halfway, giving the mean of a
    // and b.
    float fraction = static_cast<float>(position & 0xFFFFFFFFu) * (1.0f / 4294967296.0f);
    out[2 * i] += (left0 + (left1 - left0) * fraction) * job->gainLeft;
    out[2 * i + 1] += (right0 + (right1 - right0) * fraction) * job->gainRight;
    position += job->step;
    if (position >= end) {
      // A buffer that does not loop stops here and rewinds to 0. The rest of the block keeps
      // whatever the caller put there.
      if (!job->looping) {
        job->position = 0;
        return false;
      }
      // Modulo rather than subtraction keeps the cursor inside the buffer even when one step spans
      // more than the whole buffer.
      position %= end;
    }
  }
  job->position = position;
  return true;
}

}  // namespace

void SecondaryBuffer::mix(float* out, int frames, int deviceRate) {
  if (frameCount_ == 0 || frames <= 0) return;
  DWORD frequency = frequency_.load(std::memory_order_relaxed);
  if (frequency == 0) frequency = shape_.samplesPerSecond;
  long volume = volume_.load(std::memory_order_relaxed);
  long pan = pan_.load(std::memory_order_relaxed);

  MixJob job;
  job.memory = memory_.data();
  job.frameCount = frameCount_;
  job.blockAlign = shape_.blockAlign;
  job.stereo = shape_.channels >= 2;
  job.looping = looping_.load(std::memory_order_relaxed);
  job.position = position_.load(std::memory_order_relaxed);
  // The step is source frames per device frame in 32.32: 22050 Hz into 44100 gives 0x80000000,
  // half a source frame per output frame.
  job.step = (static_cast<std::uint64_t>(frequency) << 32) / static_cast<std::uint64_t>(deviceRate);
  // Pan attenuates one side only and adds to the volume in decibels.
  job.gainLeft = gainOf(volume + std::min(0L, -pan));
  job.gainRight = gainOf(volume + std::min(0L, pan));

  bool goesOn = true;
  switch (shape_.bitsPerSample) {
    case 8:
      goesOn = mixFrames<8>(&job, out, frames);
      break;
    case 16:
      goesOn = mixFrames<16>(&job, out, frames);
      break;
    case 24:
      goesOn = mixFrames<24>(&job, out, frames);
      break;
    // The default covers 32-bit, the only width left once checkFormat has admitted 8, 16, 24 and
    // 32.
    default:
      goesOn = mixFrames<32>(&job, out, frames);
      break;
  }
  position_.store(job.position, std::memory_order_release);
  if (!goesOn) playing_.store(false, std::memory_order_release);
}

}  // namespace tolvanne::dsound
