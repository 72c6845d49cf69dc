// The layer's objects: the DirectSound device over one SDL2 audio device, its
// secondary buffers (mixed in SDL's audio callback) and its primary buffer.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/dsound/output.h"

namespace tolvanne::dsound {

class Device;

// The PCM shapes a secondary buffer plays: 8 (unsigned), 16, 24 or 32-bit (signed)
// integer samples, 1 to 8 channels. Channels past the second are not heard.
struct PcmShape {
  std::uint32_t channels = 0;
  std::uint32_t bitsPerSample = 0;
  std::uint32_t samplesPerSecond = 0;
  std::uint32_t blockAlign = 0;
};

class SecondaryBuffer final : public IDirectSoundBuffer8 {
 public:
  SecondaryBuffer(Device* device, DWORD flags, const PcmShape& shape,
                  std::vector<std::uint8_t> memory);

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) override;
  HRESULT Lock(DWORD offset, DWORD bytes, void** audio1, LPDWORD audioBytes1, void** audio2,
               LPDWORD audioBytes2, DWORD flags) override;
  HRESULT Play(DWORD reserved1, DWORD priority, DWORD flags) override;
  HRESULT SetCurrentPosition(DWORD newPosition) override;
  HRESULT SetFrequency(DWORD frequency) override;
  HRESULT SetPan(LONG pan) override;
  HRESULT SetVolume(LONG volume) override;
  HRESULT Stop() override;
  HRESULT Unlock(void* audio1, DWORD audioBytes1, void* audio2, DWORD audioBytes2) override;

  // Adds this buffer's next `frames` device frames into `out` (interleaved stereo) and
  // advances the play cursor. Runs on the audio thread with the device's lock held.
  void mix(float* out, int frames, int deviceRate);

  bool playing() const { return playing_.load(std::memory_order_acquire); }
  std::uint64_t positionQueries() const { return positionQueries_.load(std::memory_order_relaxed); }

 private:
  ~SecondaryBuffer() override;
  bool inside(const void* pointer, DWORD bytes) const;

  Device* device_;
  DWORD flags_;
  PcmShape shape_;
  std::vector<std::uint8_t> memory_;
  std::uint32_t frameCount_;
  std::atomic<ULONG> references_{1};
  // Written with the device's lock held (the mixer, SetCurrentPosition, Play, Stop);
  // read without it by GetCurrentPosition. Frames in 32.32 fixed point.
  std::atomic<std::uint64_t> position_{0};
  std::atomic<bool> playing_{false};
  std::atomic<bool> looping_{false};
  std::atomic<LONG> volume_{0};
  std::atomic<LONG> pan_{0};
  std::atomic<DWORD> frequency_{0};  // 0: the format's own rate
  std::atomic<std::uint64_t> positionQueries_{0};
};

class PrimaryBuffer final : public IDirectSoundBuffer {
 public:
  explicit PrimaryBuffer(Device* device);

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) override;
  HRESULT Lock(DWORD offset, DWORD bytes, void** audio1, LPDWORD audioBytes1, void** audio2,
               LPDWORD audioBytes2, DWORD flags) override;
  HRESULT Play(DWORD reserved1, DWORD priority, DWORD flags) override;
  HRESULT SetCurrentPosition(DWORD newPosition) override;
  HRESULT SetFrequency(DWORD frequency) override;
  HRESULT SetPan(LONG pan) override;
  HRESULT SetVolume(LONG volume) override;
  HRESULT Stop() override;
  HRESULT Unlock(void* audio1, DWORD audioBytes1, void* audio2, DWORD audioBytes2) override;

 private:
  ~PrimaryBuffer() override;

  Device* device_;
  std::atomic<ULONG> references_{1};
};

class Device final : public IDirectSound8 {
 public:
  static constexpr int kRate = 44100;
  static constexpr int kCallbackFrames = 1024;

  // Expects the SDL audio subsystem initialised once for it; the destructor quits it.
  Device() = default;
  // Opens the default output device and starts the callback.
  bool open(std::string* error);

  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT CreateSoundBuffer(LPCDSBUFFERDESC description, LPDIRECTSOUNDBUFFER* buffer,
                            void* outer) override;
  HRESULT SetCooperativeLevel(HWND window, DWORD level) override;

  // Mixes every playing buffer into `out` (interleaved stereo, `frames` frames),
  // clamped to full scale, and hands the block to the output tap.
  void mix(float* out, int frames);

  // Taken briefly by every call that changes what the mixer sees, and by the mixer for
  // the length of one block; never held across a client's work.
  std::mutex& lock() { return mutex_; }
  void attach(SecondaryBuffer* buffer);
  void detach(SecondaryBuffer* buffer);
  void setTap(OutputTap tap, void* user);
  void hold(bool held);

 private:
  ~Device() override;

  SDL_AudioDeviceID id_ = 0;
  std::atomic<ULONG> references_{1};
  std::mutex mutex_;
  std::vector<SecondaryBuffer*> buffers_;
  OutputTap tap_ = nullptr;
  void* tapUser_ = nullptr;
  DWORD level_ = 0;
};

}  // namespace tolvanne::dsound
