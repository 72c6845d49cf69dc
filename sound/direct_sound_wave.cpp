/*
 * Streams a WAVE sound into the player's buffer. open reads from a regular file and openStream
 * from the caller's callbacks; both read the header, create the buffer, record the name and reset
 * the controls. fillBuffer, called to refill the buffer, copies data from the current position,
 * jumps back to the loop start at the end, and pads with silence after the last pass; seekToTime
 * moves that position. sourceLock serializes the two, since both move dataPosition and the source.
 * With no stream set, the callbacks are FileSlotCallbacks with `file` as their user pointer.
 */
#include "sound/direct_sound_wave.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "io/regular_file.h"
#include "sound/stream_thread.h"

namespace {

// A null or empty name records an empty string; longer names are cut to 259 bytes.
void recordName(char (&destination)[kPlayerNameSize], const char* name) {
  std::size_t length = name ? strnlen(name, kPlayerNameSize - 1) : 0;
  if (length > 0) std::memcpy(destination, name, length);
  destination[length] = '\0';
}

}  // namespace

CDirectSoundWave::CDirectSoundWave() : callbacks(FileSlotCallbacks), user(&file) {}

CDirectSoundWave::~CDirectSoundWave() {
  waitForThread();
  closeSource();
  releaseBuffer();
  name[0] = '\0';
}

void CDirectSoundWave::forgetSource() {
  callbacks = FileSlotCallbacks;
  user = &file;
}

void CDirectSoundWave::closeSource() {
  if (callbacks.close) callbacks.close(user);
  if (file) {
    std::fclose(file);
    file = nullptr;
  }
  // Restoring the file-slot set means a second closeSource never calls the caller's close again.
  forgetSource();
}

std::int32_t CDirectSoundWave::open(IDirectSound8* directSound, const char* fileName) {
  close();
  refusal = nullptr;
  if (!fileName) return -1;
  file = openRegularFile(fileName);
  if (!file) {
    refusal = openRefusal(errno);
    return -1;
  }
  WAVEFORMATEX header = {};
  std::int32_t walked = readWaveHeader(&header);
  if (walked != 0) {
    closeSource();
    return walked;
  }
  if (createStreamBuffer(this, directSound, header) != 0) {
    refusal = "the sound device refused a buffer for its format";
    closeSource();
    return -1;
  }
  recordName(name, fileName);
  resetControls();
  return 0;
}

std::int32_t CDirectSoundWave::openStream(IDirectSound8* directSound, const char* streamName,
                                          const StreamCallbacks& set, void* userPointer) {
  // A player that still holds a sound lets it go first, thread and buffer included.
  close();
  refusal = nullptr;
  callbacks = set;
  user = userPointer;
  WAVEFORMATEX header = {};
  std::int32_t walked = readWaveHeader(&header);
  if (walked != 0) {
    // forgetSource, not closeSource: the caller's close is not called on this path.
    forgetSource();
    return walked;
  }
  if (createStreamBuffer(this, directSound, header) != 0) {
    refusal = "the sound device refused a buffer for its format";
    forgetSource();
    return -1;
  }
  recordName(name, streamName);
  resetControls();
  return 0;
}

void CDirectSoundWave::close() {
  waitForThread();
  closeSource();
  releaseBuffer();
  name[0] = '\0';
}

std::uint32_t CDirectSoundWave::frameBytes() const {
  // Two channels of 16 bits give 2 * 16 / 8 = 4 bytes; a zero result becomes 1, so the remainders
  // below never divide by zero.
  std::uint32_t bytes = std::uint32_t{format.nChannels} * format.wBitsPerSample / 8;
  return bytes > 0 ? bytes : 1;
}

std::uint32_t CDirectSoundWave::loopStartBytes() const {
  // For 176400 bytes per second and 0.0015 s, 264.6 becomes 264, already a multiple of 4; a
  // negative or NaN product fails the test and gives 0.
  double bytes = bytesPerSecond * loopStart.load(std::memory_order_relaxed);
  if (!(bytes > 0.0)) return 0;
  if (bytes >= dataSize) return dataSize;
  auto position = static_cast<std::uint32_t>(bytes);
  return position - position % frameBytes();
}

std::int32_t CDirectSoundWave::setPosition(std::int32_t ms) {
  if (!buffer) return -1;
  return seekToTime(ms);
}

std::int32_t CDirectSoundWave::seekToTime(std::int32_t ms) {
  std::lock_guard<std::mutex> guard(sourceLock);
  // Negative times count as 0; at 176400 bytes per second, 250 ms gives 44100, rounded down to a
  // whole frame, while a time past the end lands exactly on dataSize.
  std::uint64_t position = static_cast<std::uint64_t>(bytesPerSecond) *
                           static_cast<std::uint32_t>(std::max(ms, 0)) / 1000;
  if (position >= dataSize) {
    position = dataSize;
  } else {
    position -= position % frameBytes();
  }
  if (callbacks.seek) callbacks.seek(user, std::int64_t{dataOffset} + position, 0);
  dataPosition = static_cast<std::uint32_t>(position);
  return 0;
}

std::int32_t CDirectSoundWave::fillBuffer(void* destination, std::uint32_t length) {
  std::lock_guard<std::mutex> guard(sourceLock);
  auto* out = static_cast<std::uint8_t*>(destination);
  const std::uint8_t silence = format.wBitsPerSample == 8 ? 0x80 : 0x00;
  std::uint32_t done = 0;
  for (;;) {
    std::uint32_t remaining = dataPosition < dataSize ? dataSize - dataPosition : 0;
    std::uint32_t n = std::min(length - done, remaining);
    // One element of n bytes: what a short read leaves undelivered is not counted.
    if (n > 0 && callbacks.read) callbacks.read(out + done, n, 1, user);
    dataPosition += n;
    done += n;
    if (done >= length) return 0;

    // The data is used up.
    if (loopsDone < INT32_MAX) ++loopsDone;
    std::int32_t count = loopCount.load(std::memory_order_relaxed);
    std::uint32_t restart = loopStartBytes();
    // The last pass, or nothing between the loop start and the end to repeat (an empty
    // data chunk, a loop start at or past the end): the rest is silence.
    if ((count >= 1 && loopsDone >= count) || restart >= dataSize) {
      std::memset(out + done, silence, length - done);
      if (callbacks.seek) callbacks.seek(user, dataOffset, 0);
      return 1;
    }
    if (callbacks.seek) callbacks.seek(user, std::int64_t{dataOffset} + restart, 0);
    dataPosition = restart;
  }
}
