// The sound player interface: the virtual operations of every player, in their fixed
// slot order. Results are 0 for done and -1 for refused unless said otherwise.
#pragma once

#include <cstdint>

#include "io/stream_reader.h"
#include "platform/dsound/dsound.h"

// Counts the terminator, so a stored name holds at most 259 characters.
inline constexpr std::uint32_t kPlayerNameSize = 260;

// The trailing numbers are the slots of the virtual table, in declaration order; code that calls
// players by slot depends on that order, so no declaration may be moved, inserted or removed.
class IDirectSoundPlayer {
 public:
  // Player states.
  static constexpr std::int32_t Playing = 0;
  // getState returns one of these three values.
  static constexpr std::int32_t Paused = 1;
  static constexpr std::int32_t Stopped = 2;

  virtual ~IDirectSoundPlayer() {}                                               // 0
  // open reads from a named file; openStream reads through the caller's callbacks and user pointer
  // and uses the name only to label the sound.
  virtual std::int32_t open(IDirectSound8* directSound, const char* name) = 0;   // 1
  virtual std::int32_t openStream(IDirectSound8* directSound, const char* name,  // 2
                                  const StreamCallbacks& callbacks, void* user) = 0;
  virtual std::int32_t play(std::int32_t loopCount, std::int32_t loopStartMs) = 0;  // 3
  virtual std::int32_t pause() = 0;                                                 // 4
  virtual std::int32_t stop(float fadeRate) = 0;                                    // 5
  virtual std::int32_t setPosition(std::int32_t ms) = 0;                            // 6
  virtual std::int32_t setMasterVolume(std::int32_t volume) = 0;                    // 7
  virtual std::int32_t setVolume(std::int32_t volume, float rate) = 0;              // 8
  virtual std::int32_t setPan(std::int32_t pan, float rate) = 0;                    // 9
  virtual std::int32_t setSpeed(std::int32_t speed, float rate) = 0;                // 10
  // Writes up to kPlayerNameSize bytes, the terminator included.
  virtual std::int32_t getName(char* destination) const = 0;                        // 11
  virtual std::int32_t getState() const = 0;                                        // 12
  virtual std::int32_t getLoopCount() const = 0;                                    // 13
  virtual std::int32_t getMasterVolume() const = 0;                                 // 14
  virtual std::int32_t getVolume() const = 0;                                       // 15
  virtual std::int32_t getPan() const = 0;                                          // 16
  virtual std::int32_t getSpeed() const = 0;                                        // 17
  virtual std::int32_t getLevels(std::int32_t* left, std::int32_t* right) = 0;      // 18
  // Only this and the destructor join the streaming thread; close leaves it running.
  virtual void waitForThread() = 0;                                                 // 19
  virtual void close() = 0;                                                         // 20
};
