// Secondary buffers (the buffers that sound) and the primary buffer (only held).
#include <string>

#include "platform/dsound/device.h"
#include "platform/dsound/refusal.h"

namespace tolvanne::dsound {

// The frame count drops a partial trailing block, so 1000 bytes at blockAlign 4 give 250 frames
// and 1002 bytes give 250 as well. blockAlign must not be zero.
SecondaryBuffer::SecondaryBuffer(Device* device, DWORD flags, const PcmShape& shape,
                                 std::vector<std::uint8_t> memory)
    : device_(device),
      flags_(flags),
      shape_(shape),
      memory_(std::move(memory)),
      frameCount_(static_cast<std::uint32_t>(memory_.size() / shape.blockAlign)) {
  // The buffer registers with the device for as long as it lives. The destructor undoes this, so
  // the device never keeps a deleted buffer.
  device_->attach(this);
}

SecondaryBuffer::~SecondaryBuffer() { device_->detach(this); }

// The result is cleared before the interface check, so a refused query leaves null behind. A
// successful one adds a reference, which the caller then owns.
HRESULT SecondaryBuffer::QueryInterface(REFIID iid, void** object) {
  if (!object) return refuse("QueryInterface", "null result", DSERR_INVALIDPARAM);
  *object = nullptr;
  if (!(iid == IID_IDirectSoundBuffer8)) {
    return refuse("QueryInterface", "only IID_IDirectSoundBuffer8 is offered", DSERR_NOINTERFACE);
  }
  AddRef();
  *object = static_cast<IDirectSoundBuffer8*>(this);
  return DS_OK;
}

// Taking a reference needs no ordering, so a relaxed increment is enough. The new count is
// returned.
ULONG SecondaryBuffer::AddRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG SecondaryBuffer::Release() {
  // acq_rel makes the other holders' work visible to whichever Release drops the last reference
  // and deletes. The return value comes from a local, so it is still valid after delete.
  ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

// The frame is kept in the upper 32 bits of position_, and both cursors are reported in bytes
// (frame times blockAlign). Every call is counted, including calls that pass two null pointers.
HRESULT SecondaryBuffer::GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) {
  positionQueries_.fetch_add(1, std::memory_order_relaxed);
  std::uint32_t frame = static_cast<std::uint32_t>(position_.load(std::memory_order_acquire) >> 32);
  if (playCursor) *playCursor = frame * shape_.blockAlign;
  if (writeCursor) {
    // Safe to write from one callback block ahead of the play cursor.
    std::uint32_t ahead = 0;
    // A stopped buffer reports its write cursor equal to its play cursor. A playing one leads by
    // one callback block scaled to its own rate and rounded up. For 512 callback frames at a
    // device rate of 48000, a buffer at 22050 Hz gets ceil(235.2) = 236 frames. At frame 240 of a
    // 250-frame buffer, that wraps to frame 226.
    if (playing()) {
      DWORD frequency = frequency_.load(std::memory_order_relaxed);
      if (frequency == 0) frequency = shape_.samplesPerSecond;
      ahead = static_cast<std::uint32_t>(
          (static_cast<std::uint64_t>(Device::kCallbackFrames) * frequency + Device::kRate - 1) /
          Device::kRate);
    }
    *writeCursor = ((frame + ahead) % frameCount_) * shape_.blockAlign;
  }
  return DS_OK;
}

// The region must start within the memory, one-past-the-end included, and must not run past its
// end. A zero-length region at the very end passes.
bool SecondaryBuffer::inside(const void* pointer, DWORD bytes) const {
  const auto* start = memory_.data();
  const auto* at = static_cast<const std::uint8_t*>(pointer);
  return at >= start && at <= start + memory_.size() &&
         bytes <= static_cast<std::size_t>(start + memory_.size() - at);
}

// A range that reaches past the end wraps to the start of the memory. In a 1000-byte buffer,
// offset 900 with 300 bytes gives a first region of 100 bytes at 900 and a second of 200 bytes at
// 0.
HRESULT SecondaryBuffer::Lock(DWORD offset, DWORD bytes, void** audio1, LPDWORD audioBytes1,
                              void** audio2, LPDWORD audioBytes2, DWORD flags) {
  const char* call = "IDirectSoundBuffer::Lock";
  if (!audio1 || !audioBytes1) return refuse(call, "null first region", DSERR_INVALIDPARAM);
  if (flags != 0) return refuse(call, "only flags 0 are offered", DSERR_INVALIDPARAM);
  const DWORD size = static_cast<DWORD>(memory_.size());
  // The offset must lie inside the buffer, and the length must be nonzero and no longer than the
  // whole buffer.
  if (offset >= size || bytes == 0 || bytes > size) {
    return refuse(call,
                  "range " + std::to_string(offset) + "+" + std::to_string(bytes) +
                      " in a buffer of " + std::to_string(size),
                  DSERR_INVALIDPARAM);
  }
  DWORD first = std::min<DWORD>(bytes, size - offset);
  DWORD second = bytes - first;
  // The second region's pointers are required only when the range wraps.
  if (second > 0 && (!audio2 || !audioBytes2)) {
    return refuse(call, "the range wraps and no second region was given", DSERR_INVALIDPARAM);
  }
  // The lock orders this client's work on the memory after what the mixer and other
  // clients did before; nothing stays locked.
  { std::lock_guard<std::mutex> guard(device_->lock()); }
  *audio1 = memory_.data() + offset;
  *audioBytes1 = first;
  // When no wrap happens but the caller passed second-region pointers, they receive null and 0.
  if (audio2) *audio2 = second > 0 ? memory_.data() : nullptr;
  if (audioBytes2) *audioBytes2 = second;
  return DS_OK;
}

HRESULT SecondaryBuffer::Unlock(void* audio1, DWORD audioBytes1, void* audio2, DWORD audioBytes2) {
  const char* call = "IDirectSoundBuffer::Unlock";
  if (!audio1 || !inside(audio1, audioBytes1)) {
    return refuse(call, "first region outside the buffer", DSERR_INVALIDPARAM);
  }
  // Without a second pointer, its length must be 0. With one, that region must lie inside the
  // memory as well.
  if (audio2 ? !inside(audio2, audioBytes2) : audioBytes2 != 0) {
    return refuse(call, "second region outside the buffer", DSERR_INVALIDPARAM);
  }
  // Publishes what was written to the mixer.
  { std::lock_guard<std::mutex> guard(device_->lock()); }
  return DS_OK;
}

// The second argument is ignored. Play does not move the position, so a stopped buffer resumes
// where it stopped.
HRESULT SecondaryBuffer::Play(DWORD reserved1, DWORD, DWORD flags) {
  const char* call = "IDirectSoundBuffer::Play";
  if (reserved1 != 0) return refuse(call, "reserved argument not 0", DSERR_INVALIDPARAM);
  if (flags & ~DSBPLAY_LOOPING)
    return refuse(call, "only DSBPLAY_LOOPING is offered", DSERR_INVALIDPARAM);
  // Looping and playing are both stored under the device lock, so holders of that lock never see
  // one set without the other.
  std::lock_guard<std::mutex> guard(device_->lock());
  looping_.store((flags & DSBPLAY_LOOPING) != 0, std::memory_order_relaxed);
  playing_.store(true, std::memory_order_release);
  return DS_OK;
}

// The byte offset is rounded down to a whole frame and the low 32 bits are cleared: 1002 at
// blockAlign 4 becomes frame 250.
HRESULT SecondaryBuffer::SetCurrentPosition(DWORD newPosition) {
  if (newPosition >= memory_.size()) {
    return refuse("IDirectSoundBuffer::SetCurrentPosition", "position past the end",
                  DSERR_INVALIDPARAM);
  }
  std::lock_guard<std::mutex> guard(device_->lock());
  position_.store(static_cast<std::uint64_t>(newPosition / shape_.blockAlign) << 32,
                  std::memory_order_release);
  return DS_OK;
}

// Only the playing flag is cleared. The position is kept for the next Play.
HRESULT SecondaryBuffer::Stop() {
  std::lock_guard<std::mutex> guard(device_->lock());
  playing_.store(false, std::memory_order_release);
  return DS_OK;
}

// The buffer must have been created with DSBCAPS_CTRLFREQUENCY. DSBFREQUENCY_ORIGINAL is stored as
// it is, and GetCurrentPosition reads that 0 as the format's own sample rate.
HRESULT SecondaryBuffer::SetFrequency(DWORD frequency) {
  const char* call = "IDirectSoundBuffer::SetFrequency";
  if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) {
    return refuse(call, "no DSBCAPS_CTRLFREQUENCY", DSERR_CONTROLUNAVAIL);
  }
  if (frequency != DSBFREQUENCY_ORIGINAL &&
      (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX)) {
    return refuse(call, "frequency out of range", DSERR_INVALIDPARAM);
  }
  frequency_.store(frequency, std::memory_order_relaxed);
  return DS_OK;
}

// The same pattern applies here: the control flag is checked first, then the range, and the value
// is stored relaxed.
HRESULT SecondaryBuffer::SetPan(LONG pan) {
  const char* call = "IDirectSoundBuffer::SetPan";
  if (!(flags_ & DSBCAPS_CTRLPAN)) return refuse(call, "no DSBCAPS_CTRLPAN", DSERR_CONTROLUNAVAIL);
  if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) {
    return refuse(call, "pan out of range", DSERR_INVALIDPARAM);
  }
  pan_.store(pan, std::memory_order_relaxed);
  return DS_OK;
}

HRESULT SecondaryBuffer::SetVolume(LONG volume) {
  const char* call = "IDirectSoundBuffer::SetVolume";
  if (!(flags_ & DSBCAPS_CTRLVOLUME)) {
    return refuse(call, "no DSBCAPS_CTRLVOLUME", DSERR_CONTROLUNAVAIL);
  }
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) {
    return refuse(call, "volume out of range", DSERR_INVALIDPARAM);
  }
  volume_.store(volume, std::memory_order_relaxed);
  return DS_OK;
}

// The primary buffer is held by the system and never used for sound.
PrimaryBuffer::PrimaryBuffer(Device* device) : device_(device) { device_->AddRef(); }

// The primary buffer holds one device reference from construction until its last Release.
PrimaryBuffer::~PrimaryBuffer() { device_->Release(); }

ULONG PrimaryBuffer::AddRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG PrimaryBuffer::Release() {
  ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

namespace {

// Every primary-buffer operation except reference counting ends here with DSERR_INVALIDCALL.
// refuse prints each distinct line only once.
HRESULT notOffered(const char* call) {
  return refuse(call, "not offered on the primary buffer", DSERR_INVALIDCALL);
}

}  // namespace

// Any IID is refused, the out pointer is nulled when given, and no reference is added.
HRESULT PrimaryBuffer::QueryInterface(REFIID, void** object) {
  if (object) *object = nullptr;
  return refuse("QueryInterface", "the primary buffer has no version-8 interface",
                DSERR_NOINTERFACE);
}
HRESULT PrimaryBuffer::GetCurrentPosition(LPDWORD, LPDWORD) {
  return notOffered("IDirectSoundBuffer::GetCurrentPosition");
}
HRESULT PrimaryBuffer::Lock(DWORD, DWORD, void**, LPDWORD, void**, LPDWORD, DWORD) {
  return notOffered("IDirectSoundBuffer::Lock");
}
HRESULT PrimaryBuffer::Play(DWORD, DWORD, DWORD) { return notOffered("IDirectSoundBuffer::Play"); }
HRESULT PrimaryBuffer::SetCurrentPosition(DWORD) {
  return notOffered("IDirectSoundBuffer::SetCurrentPosition");
}
HRESULT PrimaryBuffer::SetFrequency(DWORD) {
  return notOffered("IDirectSoundBuffer::SetFrequency");
}
HRESULT PrimaryBuffer::SetPan(LONG) { return notOffered("IDirectSoundBuffer::SetPan"); }
HRESULT PrimaryBuffer::SetVolume(LONG) { return notOffered("IDirectSoundBuffer::SetVolume"); }
HRESULT PrimaryBuffer::Stop() { return notOffered("IDirectSoundBuffer::Stop"); }
HRESULT PrimaryBuffer::Unlock(void*, DWORD, void*, DWORD) {
  return notOffered("IDirectSoundBuffer::Unlock");
}

}  // namespace tolvanne::dsound
