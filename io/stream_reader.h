// The operation set through which every data file is read, the two sets over C
// library files, and the buffered reader that loaders put on top of a set.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

// Four operations over an opaque user pointer, in this order. `read` returns whole
// elements for the file sets and bytes for archive sources (the same when size is 1);
// `seek` uses the low 32 bits of the offset, origin 0 start, 1 current, 2 end, and
// returns 0 on success; `close` returns 0 when there was nothing to close; `tell`
// returns the position from the start, or -1.
using StreamReadFn = std::uint32_t (*)(void* destination, std::uint32_t size, std::uint32_t count,
                                       void* user);
using StreamSeekFn = std::int32_t (*)(void* user, std::int64_t offset, std::int32_t origin);
using StreamCloseFn = std::int32_t (*)(void* user);
using StreamTellFn = std::int32_t (*)(void* user);

struct StreamCallbacks {
  StreamReadFn read;
  StreamSeekFn seek;
  StreamCloseFn close;
  StreamTellFn tell;
};

// User pointer: an open FILE*. `close` closes it.
extern const StreamCallbacks FileCallbacks;

// User pointer: the address of a FILE* variable. `close` closes the handle it holds,
// if any, and nulls the variable; every other operation fails while it is null.
extern const StreamCallbacks FileSlotCallbacks;

// A 64 KiB buffered reader over a file it opens itself or over a client's set. A plain
// value that lives on the client's stack; all fields start zeroed.
struct StreamReader {
  static constexpr std::uint32_t kBufferSize = 65536;

  std::FILE* ownFile = nullptr;  // opened by openFile; null over an attached set
  StreamCallbacks callbacks = {};
  void* user = nullptr;
  std::uint8_t* buffer = nullptr;
  std::uint32_t capacity = 0;
  std::uint32_t position = 0;  // next unread byte of the buffer
  std::uint32_t fill = 0;      // valid bytes in the buffer

  StreamReader() = default;
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;
  ~StreamReader() { close(); }

  // Drops the current source (the buffer stays) and opens `name` in mode "rb" over
  // FileCallbacks: 0, or -1 with no source (errno says why; a name that is not a
  // regular file is refused, see openRegularFile).
  std::int32_t openFile(const char* name);

  // Installs a client's set and user pointer; the reader owns nothing of them.
  void attach(const StreamCallbacks& set, void* userPointer);

  // Takes the 64 KiB buffer, empty: 0, or -1 when it cannot be allocated.
  std::int32_t allocateBuffer();

  // Copies `length` bytes, refilling the buffer from the source as needed. Returns the
  // bytes delivered (fewer only when the source is exhausted), or 0xFFFFFFFF when no
  // buffer is held.
  std::uint32_t read(void* destination, std::uint32_t length) {
    // Served from the buffer inline, so that a fixed-size field read is a plain copy.
    if (buffer && length <= fill - position) {
      std::memcpy(destination, buffer + position, length);
      position += length;
      return length;
    }
    return readRefilling(destination, length);
  }

  void releaseBuffer();

  // Closes the own file, or else calls the set's close; either way the reader is left
  // with no source and no buffer. Safe in any state.
  void close();

  // The rest of read: whatever the buffer holds, then refills.
  std::uint32_t readRefilling(void* destination, std::uint32_t length);

  // Forgets the buffered bytes, for a client that has moved the source itself.
  void discardBuffered() { position = fill = 0; }
};
