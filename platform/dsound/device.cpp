// The DirectSound object: one SDL2 audio device whose callback mixes the buffers.
#include "platform/dsound/device.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "platform/dsound/refusal.h"
#include "platform/win32/window_registry.h"

namespace tolvanne::dsound {
namespace {

// Appended to the failure when no sound device opens, as the video layer says how to
// run without a display.
constexpr const char* kWithoutSound = " (set SDL_AUDIODRIVER=dummy to run without sound)";

// SDL gives the block length in bytes. open asks for interleaved stereo floats, so each frame is 8
// bytes and an 8192-byte block is 1024 frames. The user pointer is the Device that open
// registered.
void audioCallback(void* user, Uint8* stream, int length) {
  static_cast<Device*>(user)->mix(reinterpret_cast<float*>(stream),
                                  length / static_cast<int>(2 * sizeof(float)));
}

// 8, 16, 24 or 32-bit integer PCM, 1 to 8 channels, at a rate SetFrequency accepts.
HRESULT checkFormat(const WAVEFORMATEX& format, PcmShape* shape) {
  const char* call = "CreateSoundBuffer";
  if (format.wFormatTag != WAVE_FORMAT_PCM) {
    return refuse(call, "format tag " + std::to_string(format.wFormatTag) + " is not PCM",
                  DSERR_BADFORMAT);
  }
  if (format.nChannels < 1 || format.nChannels > 8) {
    return refuse(call, std::to_string(format.nChannels) + " channels", DSERR_BADFORMAT);
  }
  WORD bits = format.wBitsPerSample;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return refuse(call, std::to_string(bits) + " bits per sample", DSERR_BADFORMAT);
  }
  if (format.nSamplesPerSec < DSBFREQUENCY_MIN || format.nSamplesPerSec > DSBFREQUENCY_MAX) {
    return refuse(call, "sample rate " + std::to_string(format.nSamplesPerSec), DSERR_BADFORMAT);
  }
  // A frame holds one sample per channel, so stereo 16-bit is 2 × 2 = 4 bytes and mono 24-bit is
  // 3. nBlockAlign must match exactly; nAvgBytesPerSec and cbSize are not looked at.
  std::uint32_t frameBytes = format.nChannels * (bits / 8u);
  if (format.nBlockAlign != frameBytes) {
    return refuse(call,
                  "block align " + std::to_string(format.nBlockAlign) + " for a frame of " +
                      std::to_string(frameBytes) + " bytes",
                  DSERR_BADFORMAT);
  }
  // The shape is written only once every check has passed, so a refused format leaves the caller's
  // shape as it was.
  shape->channels = format.nChannels;
  shape->bitsPerSample = bits;
  shape->samplesPerSecond = format.nSamplesPerSec;
  shape->blockAlign = frameBytes;
  return DS_OK;
}

// Yields null for any IDirectSound8 that is not this layer's Device, which is how the helpers
// below return false.
Device* deviceOf(IDirectSound8* directSound) { return dynamic_cast<Device*>(directSound); }

}  // namespace

ULONG Device::AddRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG Device::Release() {
  // Acquire-release ordering lets the thread that reaches zero see every write made before the
  // other releases, before it deletes.
  ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

Device::~Device() {
  // Closing waits for a callback in progress; no buffer is attached by now, since each
  // holds a reference.
  if (id_ != 0) SDL_CloseAudioDevice(id_);
  // Balances the SDL_InitSubSystem in DirectSoundCreate8, including when open failed and the
  // device is released at once.
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool Device::open(std::string* error) {
  SDL_AudioSpec wanted;
  std::memset(&wanted, 0, sizeof wanted);
  wanted.freq = kRate;
  wanted.format = AUDIO_F32SYS;
  wanted.channels = 2;
  wanted.samples = kCallbackFrames;
  wanted.callback = audioCallback;
  wanted.userdata = this;
  SDL_AudioSpec obtained;
  // No allowed changes: SDL converts the float stereo mix to whatever the hardware
  // takes. The device opens paused.
  id_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  // On failure id_ stays 0, so the destructor skips closing and only quits the subsystem.
  if (id_ == 0) {
    *error = SDL_GetError();
    return false;
  }
  SDL_PauseAudioDevice(id_, 0);
  return true;
}

HRESULT Device::CreateSoundBuffer(LPCDSBUFFERDESC description, LPDIRECTSOUNDBUFFER* buffer,
                                  void* outer) {
  const char* call = "CreateSoundBuffer";
  if (!description || !buffer)
    return refuse(call, "null description or result", DSERR_INVALIDPARAM);
  *buffer = nullptr;
  if (outer) return refuse(call, "aggregation is not offered", DSERR_NOAGGREGATION);
  // Either the 32-bit record size or this build's own is accepted.
  if (description->dwSize != DSBUFFERDESC_SIZE_32BIT &&
      description->dwSize != sizeof(DSBUFFERDESC)) {
    return refuse(call, "description size " + std::to_string(description->dwSize),
                  DSERR_INVALIDPARAM);
  }
  if (description->dwReserved != 0) return refuse(call, "reserved field not 0", DSERR_INVALIDPARAM);

  if (description->dwFlags & DSBCAPS_PRIMARYBUFFER) {
    if (description->dwBufferBytes != 0 || description->lpwfxFormat) {
      return refuse(call, "a primary buffer takes no size and no format", DSERR_INVALIDPARAM);
    }
    *buffer = new (std::nothrow) PrimaryBuffer(this);
    return *buffer ? DS_OK : DSERR_OUTOFMEMORY;
  }

  if (!description->lpwfxFormat) return refuse(call, "no format", DSERR_INVALIDPARAM);
  PcmShape shape;
  HRESULT checked = checkFormat(*description->lpwfxFormat, &shape);
  if (checked != DS_OK) return checked;
  DWORD bytes = description->dwBufferBytes;
  // The size must hold at least one whole frame: an 8-channel 32-bit format has 32-byte frames, so
  // a 16-byte buffer is refused even though it passes DSBSIZE_MIN. It need not be a multiple of
  // the frame size.
  if (bytes < DSBSIZE_MIN || bytes > DSBSIZE_MAX || bytes < shape.blockAlign) {
    return refuse(call, "buffer size " + std::to_string(bytes), DSERR_INVALIDPARAM);
  }
  std::vector<std::uint8_t> memory;
  // assign reports failure by throwing, unlike the nothrow new used for the objects, so it is
  // caught and turned into DSERR_OUTOFMEMORY.
  try {
    // Starts as silence: the midpoint for unsigned 8-bit samples, zero otherwise.
    memory.assign(bytes, shape.bitsPerSample == 8 ? 0x80 : 0x00);
  } catch (const std::bad_alloc&) {
    return refuse(call, "no memory for " + std::to_string(bytes) + " bytes", DSERR_OUTOFMEMORY);
  }
  auto* created =
      new (std::nothrow) SecondaryBuffer(this, description->dwFlags, shape, std::move(memory));
  if (!created) return DSERR_OUTOFMEMORY;
  *buffer = created;
  return DS_OK;
}

HRESULT Device::SetCooperativeLevel(HWND window, DWORD level) {
  const char* call = "SetCooperativeLevel";
  // The handle must name a window the win32 layer knows, and the level must lie from DSSCL_NORMAL
  // (1) to DSSCL_WRITEPRIMARY (4).
  if (!tolvanne::win32::windowFromHandle(window)) {
    return refuse(call, "not a window", DSERR_INVALIDPARAM);
  }
  if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) {
    return refuse(call, "level " + std::to_string(level), DSERR_INVALIDPARAM);
  }
  // Every level mixes the same way here; the level is only recorded.
  level_ = level;
  return DS_OK;
}

void Device::mix(float* out, int frames) {
  // Each buffer adds into out, so the block starts as silence; with no playing buffers the device
  // plays zeros.
  std::fill(out, out + 2 * frames, 0.0f);
  // Held for the whole block so the buffer list, cursors and tap cannot change while they are
  // being mixed.
  std::lock_guard<std::mutex> guard(mutex_);
  for (SecondaryBuffer* buffer : buffers_) {
    if (buffer->playing()) buffer->mix(out, frames, kRate);
  }
  // Clamping comes after summing: two full-scale buffers adding to 1.6 leave as 1.0.
  for (int i = 0; i < 2 * frames; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
  // The tap sees the clamped block, on the audio thread or in the caller of mixOutput, with the
  // lock still held.
  if (tap_) tap_(out, frames, tapUser_);
}

void Device::attach(SecondaryBuffer* buffer) {
  // Each attached buffer holds a reference, so the device outlives every buffer in buffers_.
  AddRef();
  std::lock_guard<std::mutex> guard(mutex_);
  buffers_.push_back(buffer);
}

void Device::detach(SecondaryBuffer* buffer) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    buffers_.erase(std::remove(buffers_.begin(), buffers_.end(), buffer), buffers_.end());
  }
  // Released after the lock's scope ends, because the last Release deletes the device and with it
  // the mutex.
  Release();
}

void Device::setTap(OutputTap tap, void* user) {
  std::lock_guard<std::mutex> guard(mutex_);
  tap_ = tap;
  tapUser_ = user;
}

// 1 pauses: the callback stops, no cursor moves and SDL plays silence. 0 resumes.
void Device::hold(bool held) { SDL_PauseAudioDevice(id_, held ? 1 : 0); }

bool setOutputTap(IDirectSound8* directSound, OutputTap tap, void* user) {
  Device* device = deviceOf(directSound);
  if (!device) return false;
  device->setTap(tap, user);
  return true;
}

bool holdOutput(IDirectSound8* directSound, bool held) {
  Device* device = deviceOf(directSound);
  if (!device) return false;
  device->hold(held);
  return true;
}

bool mixOutput(IDirectSound8* directSound, float* out, int frames) {
  Device* device = deviceOf(directSound);
  // Negative frame counts are refused. Zero runs the mixer on an empty block and still calls the
  // tap with 0 frames.
  if (!device || !out || frames < 0) return false;
  device->mix(out, frames);
  return true;
}

int outputRate() { return Device::kRate; }

std::uint64_t positionQueryCount(IDirectSoundBuffer* buffer) {
  auto* secondary = dynamic_cast<SecondaryBuffer*>(buffer);
  return secondary ? secondary->positionQueries() : 0;
}

}  // namespace tolvanne::dsound

using namespace tolvanne::dsound;

HRESULT DirectSoundCreate8(LPCGUID deviceGuid, LPDIRECTSOUND8* directSound, void* outer) {
  const char* call = "DirectSoundCreate8";
  if (!directSound) return refuse(call, "null result", DSERR_INVALIDPARAM);
  *directSound = nullptr;
  if (outer) return refuse(call, "aggregation is not offered", DSERR_NOAGGREGATION);
  // Only the default device, given as a null GUID, is opened.
  if (deviceGuid) return refuse(call, "only the default device is offered", DSERR_NODRIVER);
  // Each successful init is paired with one quit, done by the Device's destructor or just below
  // when allocation fails.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    return refuse(call, std::string("no audio: ") + SDL_GetError() + kWithoutSound, DSERR_NODRIVER);
  }
  auto* device = new (std::nothrow) Device;
  if (!device) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return DSERR_OUTOFMEMORY;
  }
  std::string error;
  if (!device->open(&error)) {
    // Release rather than delete, as the destructor is private; it also quits the audio subsystem.
    device->Release();
    return refuse(call, "no output device: " + error + kWithoutSound, DSERR_NODRIVER);
  }
  *directSound = device;
  return DS_OK;
}
