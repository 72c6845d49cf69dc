// Records every block a DirectSound object mixes, as the audio callback hands it on,
// and bounded waits for what tests expect to happen on other threads.
#pragma once

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/dsound/output.h"

namespace tolvanne::test {

// Polls `done` every few milliseconds for up to `limit`; true once it held.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class OutputCapture {
 public:
  explicit OutputCapture(IDirectSound8* directSound) : directSound_(directSound) {
    tolvanne::dsound::setOutputTap(directSound_, &OutputCapture::tap, this);
  }
  ~OutputCapture() { tolvanne::dsound::setOutputTap(directSound_, nullptr, nullptr); }
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  // Frames captured so far.
  std::size_t frames() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return samples_.size() / 2;
  }
  // Interleaved stereo: left of frame k at 2k, right at 2k + 1.
  std::vector<float> samples() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return samples_;
  }
  bool waitForFrames(std::size_t count) {
    return waitUntil([&] { return frames() >= count; });
  }

 private:
  static void tap(const float* block, int frames, void* user) {
    auto* self = static_cast<OutputCapture*>(user);
    std::lock_guard<std::mutex> guard(self->mutex_);
    self->samples_.insert(self->samples_.end(), block, block + 2 * frames);
  }

  IDirectSound8* directSound_;
  mutable std::mutex mutex_;
  std::vector<float> samples_;
};

// The first frame at or after `from` with a non-zero channel, or npos.
inline std::size_t firstSoundingFrame(const std::vector<float>& samples, std::size_t from = 0) {
  for (std::size_t frame = from; 2 * frame + 1 < samples.size(); ++frame) {
    if (samples[2 * frame] != 0.0f || samples[2 * frame + 1] != 0.0f) return frame;
  }
  return static_cast<std::size_t>(-1);
}

// A parameterised case's description as a test name: letters and digits, the rest '_'.
inline std::string caseName(const std::string& description) {
  std::string name;
  for (char c : description) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// A mixed sample as the 16-bit value it came from (exact at unity gain).
inline int asSample16(float value) { return static_cast<int>(std::lround(value * 32768.0f)); }

}  // namespace tolvanne::test
