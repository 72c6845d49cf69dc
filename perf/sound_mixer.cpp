// The mixer's CPU time per second of 16-bit stereo 44.1 kHz sound: one looping buffer
// at the device rate, and one read at another rate (interpolated). Each iteration
// mixes one second, so the CPU column is the figure; the output device is held so
// that only this thread mixes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/dsound/output.h"

namespace {

// The device rate in frames per second; one second of mixing is this many frames.
constexpr DWORD kRate = 44100;

IDirectSoundBuffer* sineBuffer(IDirectSound8* directSound) {
  // PCM, 2 channels, 44 100 frames per second, 4 bytes per frame, 16 bits per sample.
  WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 4, 16, 18};
  DSBUFFERDESC description = {};
  description.dwSize = DSBUFFERDESC_SIZE_32BIT;
  description.dwFlags = 0x581E2;
  // Two seconds of 4-byte frames: 2 x 44 100 x 4 = 352 800 bytes.
  description.dwBufferBytes = 2 * kRate * 4;
  description.lpwfxFormat = &format;
  IDirectSoundBuffer* buffer = nullptr;
  if (directSound->CreateSoundBuffer(&description, &buffer, nullptr) != DS_OK) return nullptr;
  void* region = nullptr;
  DWORD bytes = 0;
  buffer->Lock(0, description.dwBufferBytes, &region, &bytes, nullptr, nullptr, 0);
  auto* samples = static_cast<std::int16_t*>(region);
  // Writes one frame per 4 bytes, with the same sample on left and right: a 440 Hz sine at 12 000
  // of the 16-bit range.
  for (DWORD k = 0; k < bytes / 4; ++k) {
    auto value = static_cast<std::int16_t>(12000 * std::sin(k * 2 * 3.14159265 * 440 / kRate));
    samples[2 * k] = samples[2 * k + 1] = value;
  }
  buffer->Unlock(region, bytes, nullptr, 0);
  // A nonzero volume and pan make the mixer apply gain and panning rather than copy samples
  // straight through.
  buffer->SetVolume(-400);
  buffer->SetPan(870);
  return buffer;
}

void mixOneSecondPerIteration(benchmark::State& state, DWORD frequency) {
  IDirectSound8* directSound = nullptr;
  if (DirectSoundCreate8(nullptr, &directSound, nullptr) != DS_OK) {
    state.SkipWithError("no sound device (set SDL_AUDIODRIVER=dummy)");
    return;
  }
  tolvanne::dsound::holdOutput(directSound, true);
  IDirectSoundBuffer* buffer = sineBuffer(directSound);
  // At 44 100 the buffer matches the device rate; at 48 000 the mixer has to interpolate between
  // samples.
  buffer->SetFrequency(frequency);
  buffer->Play(0, 0, DSBPLAY_LOOPING);
  const int rate = tolvanne::dsound::outputRate();
  // Stereo output: 2 floats per frame for a 1024-frame block.
  std::vector<float> out(2 * 1024);
  for (auto _ : state) {
    // Mixes in blocks of 1024 frames until `rate` frames, one second, are done. At 44 100 that is
    // 43 full blocks and a final block of 68.
    for (int done = 0; done < rate; done += 1024) {
      tolvanne::dsound::mixOutput(directSound, out.data(), std::min(1024, rate - done));
    }
    benchmark::DoNotOptimize(out.data());
  }
  buffer->Release();
  directSound->Release();
}

void BM_MixerSecondOfStereo44100_SameRate(benchmark::State& state) {
  mixOneSecondPerIteration(state, kRate);
}
void BM_MixerSecondOfStereo44100_Resampled(benchmark::State& state) {
  mixOneSecondPerIteration(state, 48000);
}

// Process CPU time counts the mixing work, not the wall time of the second.
BENCHMARK(BM_MixerSecondOfStereo44100_SameRate)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_MixerSecondOfStereo44100_Resampled)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  // Set before the benchmarks run, with overwrite 0, so DirectSoundCreate8 finds the dummy driver
  // unless the caller chose another.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
