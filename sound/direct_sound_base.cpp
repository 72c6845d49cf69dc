/*
 * Implements the player controls shared by every player. Each setter clamps its value, then either
 * sends it straight to the DirectSound buffer or, while Playing with a positive rate, stores a
 * target and raises a ramp flag for the streaming thread. play starts the streaming thread from
 * Stopped, resumes a paused buffer, or only updates the loop settings. stop with a positive rate
 * while Playing starts a fade instead of stopping. Each flag is raised with release and read with
 * acquire, so a reader that sees a flag also sees the values written before it.
 */
#include "sound/direct_sound_base.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sound/stream_thread.h"

namespace {

// Relaxed suits values read on their own; acquire and release pair each flag with the values it
// guards.
constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr auto kAcquire = std::memory_order_acquire;
constexpr auto kRelease = std::memory_order_release;
constexpr auto kAcqRel = std::memory_order_acq_rel;

// Volume runs from kVolumeMin to 0 and pan from -kPanMax to kPanMax, the DirectSound control
// ranges; speed is per mille of the format's sample rate, from 10 to 2000.
constexpr std::int32_t kVolumeMin = -10000;
constexpr std::int32_t kPanMax = 10000;
constexpr std::int32_t kSpeedMin = 10;
constexpr std::int32_t kSpeedMax = 2000;

}  // namespace

// The streaming thread reads the buffer, so it is joined before the buffer is released; the
// qualified call runs the base version without virtual dispatch.
CDirectSoundBase::~CDirectSoundBase() {
  CDirectSoundBase::waitForThread();
  releaseBuffer();
  name[0] = '\0';
}

void CDirectSoundBase::releaseBuffer() {
  if (buffer) {
    buffer->Release();
    buffer = nullptr;
  }
}

// Sums of volumes can leave the device's range; the device refuses those and keeps
// its level.
void CDirectSoundBase::sendVolume(std::int64_t level) {
  if (!buffer) return;
  // The sum arrives in 64 bits, so master plus volume cannot overflow; the clamp keeps the
  // narrowing to LONG defined.
  buffer->SetVolume(static_cast<LONG>(std::clamp<std::int64_t>(level, INT32_MIN, INT32_MAX)));
}

void CDirectSoundBase::sendFrequency(std::int32_t perMille) {
  if (!buffer) return;
  // Computed in 64 bits; for example 44100 Hz at 500 per mille gives 44100 * 500 / 1000 = 22050
  // Hz.
  std::uint64_t hertz = static_cast<std::uint64_t>(format.nSamplesPerSec) *
                        static_cast<std::uint32_t>(perMille) / 1000;
  buffer->SetFrequency(static_cast<DWORD>(std::min<std::uint64_t>(hertz, UINT32_MAX)));
}

void CDirectSoundBase::resetControls() {
  // Every fade and ramp flag is lowered, so the streaming thread finds no pending change from the
  // previous sound.
  state.store(Stopped, kRelease);
  fadeActive.store(0, kRelaxed);
  volumeRampActive.store(0, kRelaxed);
  panRampActive.store(0, kRelaxed);
  speedRampActive.store(0, kRelaxed);
  volume.store(0, kRelaxed);
  pan.store(0, kRelaxed);
  speed.store(1000, kRelaxed);
  // Volume is now 0, so the level sent is the master volume alone.
  sendVolume(masterVolume.load(kRelaxed));
}

void CDirectSoundBase::applyPendingChanges() {
  // Read once, so every level sent in this call uses the same master volume.
  const std::int64_t master = masterVolume.load(kRelaxed);
  if (fadeActive.load(kAcquire)) {
    sendVolume(master + volume.load(kRelaxed));
    fadeActive.store(0, kRelease);
  }
  // An unfinished ramp jumps to its target: the stored value and the device both take it, and the
  // flag is lowered last.
  if (volumeRampActive.load(kAcquire)) {
    std::int32_t target = volumeTarget.load(kRelaxed);
    volume.store(target, kRelaxed);
    sendVolume(master + target);
    volumeRampActive.store(0, kRelease);
  }
  if (panRampActive.load(kAcquire)) {
    std::int32_t target = panTarget.load(kRelaxed);
    pan.store(target, kRelaxed);
    if (buffer) buffer->SetPan(target);
    panRampActive.store(0, kRelease);
  }
  if (speedRampActive.load(kAcquire)) {
    std::int32_t target = speedTarget.load(kRelaxed);
    speed.store(target, kRelaxed);
    sendFrequency(target);
    speedRampActive.store(0, kRelease);
  }
}

std::int32_t CDirectSoundBase::play(std::int32_t count, std::int32_t loopStartMs) {
  if (!buffer) return -1;
  loopCount.store(count, kRelaxed);
  // Stored in seconds; 1500 ms becomes 1.5.
  loopStart.store(loopStartMs * 0.001, kRelaxed);
  switch (state.load(kAcquire)) {
    case Stopped:
      // The thread of the previous playback may still be in its last poll; it ends
      // before another starts, so that one player never has two.
      waitForThread();
      // Reset before the thread starts, since from then on only the streaming thread touches it.
      loopsDone = 0;
      // Playing is stored before the thread is created so that the thread sees it from its first
      // poll; a failed creation restores Stopped.
      state.store(Playing, kRelease);
      thread = CreateThread(nullptr, 0, streamThread, this, 0, nullptr);
      if (!thread) {
        state.store(Stopped, kRelease);
        return -1;
      }
      break;
    case Paused:
      // No new thread is started: pause left the existing thread and its handle as they were.
      buffer->Play(0, 0, DSBPLAY_LOOPING);
      state.store(Playing, kRelease);
      break;
    default:
      break;  // playing: only the loop settings change
  }
  // A play cancels a running fade and sends the unfaded level, including any volume that setVolume
  // stored during the fade.
  if (fadeActive.load(kAcquire)) {
    fadeActive.store(0, kRelease);
    fadeAmount.store(0, kRelaxed);
    sendVolume(std::int64_t{volume.load(kRelaxed)} + masterVolume.load(kRelaxed));
  }
  return 0;
}

std::int32_t CDirectSoundBase::pause() {
  if (!buffer) return -1;
  // Only play leaves Stopped: a stopped player has no streaming thread, and a pause
  // that made it Paused would let the next play resume a buffer that nothing refills.
  std::int32_t current = state.load(kAcquire);
  // A failed exchange reloads `current`, so a change to the state between the load and the
  // exchange is re-checked; Playing and Paused both become Paused.
  do {
    if (current == Stopped) return 0;
  } while (!state.compare_exchange_weak(current, Paused, kAcqRel, kAcquire));
  buffer->Stop();
  // Pausing settles every ramp and fade at once, so the paused level is the target level.
  applyPendingChanges();
  return 0;
}

std::int32_t CDirectSoundBase::stop(float rate) {
  if (!buffer) return -1;
  // A repeated fading stop only changes the rate and keeps the fade amount reached so far.
  if (state.load(kAcquire) == Playing && rate > 0.0f) {
    fadeRate.store(rate, kRelaxed);
    if (!fadeActive.load(kAcquire)) {
      fadeAmount.store(0, kRelaxed);
      fadeActive.store(1, kRelease);
    }
    // The volume stays where a running ramp had brought it.
    volumeRampActive.store(0, kRelease);
    return 0;
  }
  buffer->Stop();
  state.store(Stopped, kRelease);
  return 0;
}

std::int32_t CDirectSoundBase::setMasterVolume(std::int32_t value) {
  // Stored and sent even without a buffer; resetControls sends it after the next open.
  std::int32_t limited = std::clamp(value, kVolumeMin, 0);
  masterVolume.store(limited, kRelaxed);
  sendVolume(std::int64_t{volume.load(kRelaxed)} + limited);
  return 0;
}

std::int32_t CDirectSoundBase::setVolume(std::int32_t value, float rate) {
  if (!buffer) return -1;
  if (fadeActive.load(kAcquire)) {
    // Taken as it is; it sounds when the fade is cancelled or ends.
    volume.store(value, kRelaxed);
    return 0;
  }
  value = std::clamp(value, kVolumeMin, 0);
  if (state.load(kAcquire) == Playing && rate > 0.0f) {
    volumeTarget.store(value, kRelaxed);
    volumeRampRate.store(rate, kRelaxed);
    volumeRampActive.store(1, kRelease);
    return 0;
  }
  sendVolume(std::int64_t{masterVolume.load(kRelaxed)} + value);
  volume.store(value, kRelaxed);
  return 0;
}

std::int32_t CDirectSoundBase::setPan(std::int32_t value, float rate) {
  if (!buffer) return -1;
  value = std::clamp(value, -kPanMax, kPanMax);
  if (state.load(kAcquire) == Playing && rate > 0.0f) {
    panTarget.store(value, kRelaxed);
    panRampRate.store(rate, kRelaxed);
    panRampActive.store(1, kRelease);
    return 0;
  }
  buffer->SetPan(value);
  pan.store(value, kRelaxed);
  return 0;
}

std::int32_t CDirectSoundBase::setSpeed(std::int32_t value, float rate) {
  if (!buffer) return -1;
  value = std::clamp(value, kSpeedMin, kSpeedMax);
  if (state.load(kAcquire) == Playing && rate > 0.0f) {
    speedTarget.store(value, kRelaxed);
    speedRampRate.store(rate, kRelaxed);
    speedRampActive.store(1, kRelease);
    return 0;
  }
  sendFrequency(value);
  speed.store(value, kRelaxed);
  return 0;
}

// Returns EINVAL rather than -1 for a null destination; at most kPlayerNameSize - 1 bytes are
// copied plus the terminator, so the destination needs kPlayerNameSize bytes.
std::int32_t CDirectSoundBase::getName(char* destination) const {
  if (!destination) return EINVAL;
  std::size_t length = strnlen(name, kPlayerNameSize - 1);
  std::memcpy(destination, name, length);
  destination[length] = '\0';
  return 0;
}

std::int32_t CDirectSoundBase::getState() const { return state.load(kAcquire); }
std::int32_t CDirectSoundBase::getLoopCount() const { return loopCount.load(kRelaxed); }
std::int32_t CDirectSoundBase::getMasterVolume() const { return masterVolume.load(kRelaxed); }
std::int32_t CDirectSoundBase::getVolume() const { return volume.load(kRelaxed); }
std::int32_t CDirectSoundBase::getPan() const { return pan.load(kRelaxed); }
std::int32_t CDirectSoundBase::getSpeed() const { return speed.load(kRelaxed); }

void CDirectSoundBase::waitForThread() {
  if (!thread) return;
  // Storing Stopped is the request to end; the exit code is polled every 50 ms, and if
  // GetExitCodeThread fails the loop ends and the handle is closed anyway.
  state.store(Stopped, kRelease);
  DWORD exitCode = 0;
  while (GetExitCodeThread(thread, &exitCode) && exitCode == STILL_ACTIVE) Sleep(50);
  CloseHandle(thread);
  thread = nullptr;
}

void CDirectSoundBase::close() {
  releaseBuffer();
  name[0] = '\0';
}

// Refuses with -1; a player that streams sound supplies its own.
std::int32_t CDirectSoundBase::fillBuffer(void*, std::uint32_t) { return -1; }
