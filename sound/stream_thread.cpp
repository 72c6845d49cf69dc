/*
 * Keeps a player's looping buffer fed from its fillBuffer. createStreamBuffer sizes each half to
 * one second of the format and stores the version-8 buffer in the player. streamThread fills half
 * 0, starts looping play, then at each poll refills the half the cursor has just left and
 * remembers which half got the end of the sound. The player sets the state, targets, rates and
 * fade and ramp flags in shared atomics; the thread advances the values by rate times elapsed
 * milliseconds and sends them to the buffer.
 */
#include "sound/stream_thread.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr auto kAcquire = std::memory_order_acquire;
constexpr auto kRelease = std::memory_order_release;

constexpr DWORD kPollMs = 50;
// Once the volume minus the fade amount falls below this, the fade stops the buffer and the sound.
constexpr std::int64_t kFadeStopLevel = -5000;

// rate x elapsed, truncated toward zero; huge or invalid rates saturate instead of
// overflowing.
std::int64_t stepOf(float rate, DWORD elapsedMs) {
  // Example: a rate of 0.5 per ms over 50 ms is a step of 25; a negative, zero or NaN rate gives
  // 0, so the value stays put.
  float step = rate * static_cast<float>(elapsedMs);
  if (!(step > 0.0f)) return 0;
  if (step >= static_cast<float>(INT32_MAX)) return INT32_MAX;
  return static_cast<std::int64_t>(step);
}

std::int32_t saturate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// Moves `value` one step toward `target`; true when it has arrived.
bool rampToward(std::atomic<std::int32_t>* value, std::int32_t target, std::int64_t step) {
  // Worked in 64 bits, so a step up to INT32_MAX cannot overflow. Example: -1000 toward 0 by 300
  // gives -700, -400, -100; then -100 + 300 passes 0, so 0 is stored and the ramp ends. A value
  // already at its target arrives at once.
  std::int64_t current = value->load(kRelaxed);
  bool arrived = false;
  if (current > target) {
    current -= step;
    if (current <= target) arrived = true;
  } else {
    current += step;
    if (current >= target) arrived = true;
  }
  value->store(arrived ? target : saturate(current), kRelaxed);
  return arrived;
}

}  // namespace

std::int32_t createStreamBuffer(CDirectSoundBase* player, IDirectSound8* directSound,
                                const WAVEFORMATEX& format) {
  if (!player || !directSound) return -1;
  player->releaseBuffer();
  player->format = format;
  // Bytes per second from channels, bits and rate: 44100 Hz 16-bit stereo gives 176400, a
  // 352800-byte buffer. The format is copied and the old buffer released before the checks, so a
  // refusal leaves the new format and no buffer.
  std::uint64_t half =
      (std::uint64_t{format.nChannels} * format.wBitsPerSample * format.nSamplesPerSec) >> 3;
  if (half == 0 || 2 * half > UINT32_MAX) return -1;
  player->halfBufferSize = static_cast<std::uint32_t>(half);

  DSBUFFERDESC description = {};
  description.dwSize = DSBUFFERDESC_SIZE_32BIT;
  description.dwFlags = kStreamBufferFlags;
  description.dwBufferBytes = static_cast<DWORD>(2 * half);
  description.dwReserved = 0;
  description.lpwfxFormat = &player->format;
  IDirectSoundBuffer* created = nullptr;
  if (directSound->CreateSoundBuffer(&description, &created, nullptr) < 0 || !created) return -1;
  void* version8 = nullptr;
  // QueryInterface adds its own reference, so releasing the first interface leaves the player
  // holding one.
  HRESULT queried = created->QueryInterface(IID_IDirectSoundBuffer8, &version8);
  created->Release();
  if (queried < 0 || !version8) return -1;
  player->buffer = static_cast<IDirectSoundBuffer8*>(version8);
  return 0;
}

std::int32_t fillHalf(CDirectSoundBase* player, std::int32_t half) {
  const DWORD size = player->halfBufferSize;
  void* first = nullptr;
  DWORD firstBytes = 0;
  void* second = nullptr;
  DWORD secondBytes = 0;
  if (player->buffer->Lock(static_cast<DWORD>(half) * size, size, &first, &firstBytes, &second,
                           &secondBytes, 0) < 0) {
    return -1;
  }
  std::int32_t ended = 0;
  std::int32_t result = player->fillBuffer(first, firstBytes);
  if (result == 1) {
    ended = 1;
  } else if (result != 0) {
    // The buffer is unlocked before the failure is reported.
    player->buffer->Unlock(first, firstBytes, second, secondBytes);
    return -1;
  }
  if (second && secondBytes > 0) {
    result = player->fillBuffer(second, secondBytes);
    if (result == 1) {
      ended = 1;
    } else if (result != 0) {
      player->buffer->Unlock(first, firstBytes, second, secondBytes);
      return -1;
    }
  }
  player->buffer->Unlock(first, firstBytes, second, secondBytes);
  return ended;
}

DWORD streamThread(LPVOID argument) {
  auto* player = static_cast<CDirectSoundBase*>(argument);
  // Buffer and half size are read once; later changes to these fields are not seen by this thread.
  IDirectSoundBuffer8* buffer = player->buffer;
  const std::uint32_t half = player->halfBufferSize;

  std::int32_t stopHalf = -1;  // the half that received the end of the sound
  // Half 0 is full before play starts, so the first second is ready.
  if (fillHalf(player, 0) == 1) stopHalf = 0;
  buffer->SetCurrentPosition(0);
  buffer->Play(0, 0, DSBPLAY_LOOPING);
  DWORD previous = timeGetTime();
  std::int32_t watched = 0;  // the half filled last, which the cursor heads for or is in

  while (player->state.load(kAcquire) != CDirectSoundBase::Stopped) {
    DWORD cursor = 0;
    buffer->GetCurrentPosition(&cursor, nullptr);
    // The half under the cursor: with halves of 176400 bytes, a cursor at 200000 is in half 1.
    // When the cursor reaches the half filled last, the half it left is refilled.
    auto playing = static_cast<std::int32_t>(cursor / half);
    if (playing == watched) {
      std::int32_t next = 1 - watched;
      watched = next;
      if (stopHalf >= 0 && stopHalf == next) {
        // The cursor has played all of the half holding the end.
        player->state.store(CDirectSoundBase::Stopped, kRelease);
        player->setPosition(0);
        break;
      }
      // Only the first end is kept; later fills do not move it.
      if (fillHalf(player, next) == 1 && stopHalf == -1) stopHalf = next;
    }

    DWORD now = timeGetTime();
    // Unsigned subtraction keeps the elapsed time right across the wrap of timeGetTime.
    DWORD elapsed = now - previous;
    const std::int64_t master = player->masterVolume.load(kRelaxed);

    if (player->fadeActive.load(kAcquire)) {
      std::int64_t amount = std::int64_t{player->fadeAmount.load(kRelaxed)} +
                            stepOf(player->fadeRate.load(kRelaxed), elapsed);
      player->fadeAmount.store(saturate(amount), kRelaxed);
      // Example: volume 0 with 100 added to the amount per poll crosses -5000 at amount 5100; the
      // buffer then stops and the unfaded volume is sent back.
      std::int64_t level = player->volume.load(kRelaxed) - amount;
      if (level < kFadeStopLevel) {
        buffer->Stop();
        player->sendVolume(master + player->volume.load(kRelaxed));
        player->state.store(CDirectSoundBase::Stopped, kRelease);
      } else {
        player->sendVolume(master + level);
        // A play that cancelled the fade meanwhile has already sent the unfaded
        // level; the faded one must not stay.
        if (!player->fadeActive.load(kAcquire)) {
          player->sendVolume(master + player->volume.load(kRelaxed));
        }
      }
    }
    if (player->volumeRampActive.load(kAcquire)) {
      if (rampToward(&player->volume, player->volumeTarget.load(kRelaxed),
                     stepOf(player->volumeRampRate.load(kRelaxed), elapsed))) {
        player->volumeRampActive.store(0, kRelease);
      }
      player->sendVolume(master + player->volume.load(kRelaxed));
    }
    if (player->panRampActive.load(kAcquire)) {
      if (rampToward(&player->pan, player->panTarget.load(kRelaxed),
                     stepOf(player->panRampRate.load(kRelaxed), elapsed))) {
        player->panRampActive.store(0, kRelease);
      }
      buffer->SetPan(player->pan.load(kRelaxed));
    }
    if (player->speedRampActive.load(kAcquire)) {
      if (rampToward(&player->speed, player->speedTarget.load(kRelaxed),
                     stepOf(player->speedRampRate.load(kRelaxed), elapsed))) {
        player->speedRampActive.store(0, kRelease);
      }
      player->sendFrequency(player->speed.load(kRelaxed));
    }

    // A stop that arrives during the sleep ends the loop here, before another refill.
    Sleep(kPollMs);
    if (player->state.load(kAcquire) == CDirectSoundBase::Stopped) break;
    previous = now;
  }

  buffer->Stop();
  // Runs after the buffer has stopped, on every way out of the loop.
  player->applyPendingChanges();
  return 0;
}
