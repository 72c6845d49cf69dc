// The streaming thread's wake-ups per second while the music plays: each poll asks the
// buffer for its play cursor once, so the layer's count of those calls over a few
// seconds of playback gives the figure.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/dsound/output.h"
#include "sound/direct_sound_wave.h"

namespace {

// Reads the play-cursor query count of the player's own buffer, so polls() is the number of
// wake-ups so far.
class CountedPlayer : public CDirectSoundWave {
 public:
  std::uint64_t polls() const { return tolvanne::dsound::positionQueryCount(buffer); }
};

// Little endian, low byte first: 0x1234 is written as 0x34, 0x12.
void put16(std::vector<std::uint8_t>* bytes, std::uint32_t value) {
  bytes->push_back(static_cast<std::uint8_t>(value));
  bytes->push_back(static_cast<std::uint8_t>(value >> 8));
}
// The low 16 bits go first, keeping the 32-bit value little endian.
void put32(std::vector<std::uint8_t>* bytes, std::uint32_t value) {
  put16(bytes, value & 0xFFFF);
  put16(bytes, value >> 16);
}

// Three seconds of a 16-bit stereo 44.1 kHz tone.
std::string writeTone() {
  // Three seconds: 132 300 frames of 4 bytes each.
  const std::uint32_t frames = 3 * 44100;
  std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F'};
  // The RIFF size counts everything after this field: the 36 bytes of "WAVE" and the fmt and data
  // headers, plus 529 200 data bytes.
  put32(&file, 36 + frames * 4);
  file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  // A 16-byte fmt chunk: PCM (1), 2 channels, 44 100 Hz, 176 400 bytes per second, 4-byte frames,
  // 16 bits.
  put32(&file, 16);
  put16(&file, 1);
  put16(&file, 2);
  put32(&file, 44100);
  put32(&file, 44100 * 4);
  put16(&file, 4);
  put16(&file, 16);
  file.insert(file.end(), {'d', 'a', 't', 'a'});
  put32(&file, frames * 4);
  for (std::uint32_t k = 0; k < frames; ++k) {
    // A 330 Hz tone at amplitude 8000, written the same to both channels.
    auto value = static_cast<std::int16_t>(8000 * std::sin(k * 2 * 3.14159265 * 330 / 44100));
    put16(&file, static_cast<std::uint16_t>(value));
    put16(&file, static_cast<std::uint16_t>(value));
  }
  // The process id keeps concurrent runs from writing the same file.
  std::string path = "/tmp/tolvanne-perf-tone-" + std::to_string(getpid()) + ".wav";
  // If the file cannot be opened, nothing is written and the path is still returned; player.open
  // then fails and the benchmark skips.
  if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
  }
  return path;
}

void BM_StreamingThreadWakeUps(benchmark::State& state) {
  IDirectSound8* directSound = nullptr;
  if (DirectSoundCreate8(nullptr, &directSound, nullptr) != DS_OK) {
    state.SkipWithError("no sound device (set SDL_AUDIODRIVER=dummy)");
    return;
  }
  std::string path = writeTone();
  CountedPlayer player;
  if (player.open(directSound, path.c_str()) != 0) {
    state.SkipWithError("the tone did not open");
    directSound->Release();
    return;
  }
  player.play(-1, 0);
  double wakeUps = 0;
  double seconds = 0;
  // Polls are counted across a measured three-second sleep. Dividing by the elapsed steady-clock
  // time, not by a nominal 3, gives the rate.
  for (auto _ : state) {
    std::uint64_t before = player.polls();
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    wakeUps += static_cast<double>(player.polls() - before);
    seconds += elapsed.count();
  }
  state.counters["wakeups_per_s"] = wakeUps / seconds;
  player.close();
  std::remove(path.c_str());
  directSound->Release();
}

// A single iteration, since each one already sleeps three seconds.
BENCHMARK(BM_StreamingThreadWakeUps)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // As in the mixer benchmark, this lets a headless run find an audio device unless one was
  // chosen.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
