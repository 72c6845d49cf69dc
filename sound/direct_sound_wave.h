// The streaming player of RIFF WAVE sounds, over a file it opens itself or over a
// stream set handed to it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>

#include "io/stream_reader.h"
#include "platform/dsound/dsound.h"
#include "sound/direct_sound_base.h"

class CDirectSoundWave : public CDirectSoundBase {
 public:
  // No sound, no file, master volume 0; the installed set is FileSlotCallbacks over
  // the file field.
  CDirectSoundWave();
  // Waits for the streaming thread, closes the source, releases the buffer. The thread
  // calls fillBuffer through the virtual table, so a class derived from this one calls
  // waitForThread in its own destructor first.
  ~CDirectSoundWave() override;

  // Closes what is open, then opens the file `name` in mode "rb": 0 / -1.
  std::int32_t open(IDirectSound8* directSound, const char* name) override;
  // Plays from a set and its user pointer, which belong to the player from a
  // successful open on: its `close` runs when the player closes. After a failure the
  // caller keeps them. 0 / -1.
  std::int32_t openStream(IDirectSound8* directSound, const char* name,
                          const StreamCallbacks& callbacks, void* user) override;
  // Moves the source to `ms` into the sound (whole frames, at most its end): 0 / -1.
  std::int32_t setPosition(std::int32_t ms) override;
  // Waits for the streaming thread, closes the source, releases the buffer.
  void close() override;
  std::int32_t fillBuffer(void* destination, std::uint32_t length) override;

  // Walks the RIFF chunks through the installed set: the format into `format`, and
  // the data offset, data size and bytes per second into the player; the source is
  // left at the data. 0, or -1 for a source the walk refuses.
  std::int32_t readWaveHeader(WAVEFORMATEX* format);

  // Why the last open or openStream failed with a source that was there (not a regular
  // file, refused by the walk, no buffer for the format); null after a success or when
  // the file named in open does not exist.
  const char* refusalReason() const { return refusal; }

 protected:
  // setPosition without the check for an open sound.
  std::int32_t seekToTime(std::int32_t ms);
  // Runs the installed set's close and installs the file slot set again.
  void closeSource();
  // Installs the file slot set again, without closing what was installed.
  void forgetSource();
  std::uint32_t frameBytes() const;
  std::uint32_t loopStartBytes() const;

  StreamCallbacks callbacks;
  void* user = nullptr;
  std::FILE* file = nullptr;
  std::uint32_t bytesPerSecond = 0;
  std::uint32_t dataOffset = 0;
  std::uint32_t dataPosition = 0;
  std::uint32_t dataSize = 0;
  // Why the last walk or open refused its source, or null.
  const char* refusal = nullptr;
  // The source and the data position are used by the streaming thread (fillBuffer,
  // the rewind at the end) and by the caller (the walk, setPosition).
  mutable std::mutex sourceLock;
};
