// The common player: the control operations, the queries, the metering and the
// fields the streaming thread shares with the caller.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/dsound/dsound.h"
#include "platform/win32/win32.h"
#include "sound/direct_sound_player.h"

class CDirectSoundBase;

std::int32_t createStreamBuffer(CDirectSoundBase* player, IDirectSound8* directSound,
                                const WAVEFORMATEX& format);
std::int32_t fillHalf(CDirectSoundBase* player, std::int32_t half);
DWORD streamThread(LPVOID player);

class CDirectSoundBase : public IDirectSoundPlayer {
 public:
  CDirectSoundBase() = default;
  CDirectSoundBase(const CDirectSoundBase&) = delete;
  CDirectSoundBase& operator=(const CDirectSoundBase&) = delete;
  // Waits for the streaming thread, releases the buffer, empties the name.
  ~CDirectSoundBase() override;

  std::int32_t play(std::int32_t loopCount, std::int32_t loopStartMs) override;
  std::int32_t pause() override;
  std::int32_t stop(float fadeRate) override;
  std::int32_t setMasterVolume(std::int32_t volume) override;
  std::int32_t setVolume(std::int32_t volume, float rate) override;
  std::int32_t setPan(std::int32_t pan, float rate) override;
  std::int32_t setSpeed(std::int32_t speed, float rate) override;
  std::int32_t getName(char* destination) const override;
  std::int32_t getState() const override;
  std::int32_t getLoopCount() const override;
  std::int32_t getMasterVolume() const override;
  std::int32_t getVolume() const override;
  std::int32_t getPan() const override;
  std::int32_t getSpeed() const override;
  // Peak levels of the 20 ms at the play cursor, 0 (full scale) to -10000. Also -1
  // (both levels -10000) while no sound is open.
  std::int32_t getLevels(std::int32_t* left, std::int32_t* right) override;
  // Stops the streaming thread, if one was started, waits for it to end and closes
  // its handle.
  void waitForThread() override;
  // Releases the buffer and empties the name; the thread is not touched.
  void close() override;

  // Writes `length` bytes of sound: 0 when filled, 1 when the sound ended inside the
  // region (the rest is silence), anything else on error.
  virtual std::int32_t fillBuffer(void* destination, std::uint32_t length);  // 21

 protected:
  // After an open: stopped, no fade or ramp, volume 0, pan 0, speed 1000, and the
  // master volume sent to the buffer.
  void resetControls();
  // Ramps jump to their targets and a fade gives way to the unfaded level.
  void applyPendingChanges();
  void releaseBuffer();
  void sendVolume(std::int64_t level);
  void sendFrequency(std::int32_t perMille);

  // Only the caller's thread writes the first five fields; the streaming thread reads
  // them while it runs, between a start and a join.
  IDirectSoundBuffer8* buffer = nullptr;
  WAVEFORMATEX format = {};
  char name[kPlayerNameSize] = {};
  std::uint32_t halfBufferSize = 0;
  HANDLE thread = nullptr;

  // Shared with the streaming thread without a lock: a request writes its values
  // first and raises its flag last (release); the thread reads the flag (acquire)
  // before the values.
  std::atomic<std::int32_t> state{Stopped};
  std::int32_t loopsDone = 0;  // the streaming thread's, reset by play before it starts
  std::atomic<std::int32_t> loopCount{0};
  std::atomic<double> loopStart{0.0};  // seconds
  std::atomic<std::int32_t> masterVolume{0};
  std::atomic<std::int32_t> volume{0};
  std::atomic<std::int32_t> pan{0};
  std::atomic<std::int32_t> speed{1000};
  std::atomic<std::int32_t> fadeActive{0};
  std::atomic<std::int32_t> fadeAmount{0};
  std::atomic<float> fadeRate{0.0f};
  std::atomic<std::int32_t> volumeRampActive{0};
  std::atomic<std::int32_t> volumeTarget{0};
  std::atomic<float> volumeRampRate{0.0f};
  std::atomic<std::int32_t> panRampActive{0};
  std::atomic<std::int32_t> panTarget{0};
  std::atomic<float> panRampRate{0.0f};
  std::atomic<std::int32_t> speedRampActive{0};
  std::atomic<std::int32_t> speedTarget{0};
  std::atomic<float> speedRampRate{0.0f};

  friend std::int32_t createStreamBuffer(CDirectSoundBase* player, IDirectSound8* directSound,
                                         const WAVEFORMATEX& format);
  friend std::int32_t fillHalf(CDirectSoundBase* player, std::int32_t half);
  friend DWORD streamThread(LPVOID player);
};
