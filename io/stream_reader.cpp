/*
 * Implements the two FILE-based operation sets and the StreamReader that buffers reads over any
 * set. A reader gets its source from openFile, which owns the handle and installs FileCallbacks,
 * or from attach, which owns nothing. dropSource tears down either kind and clears the set. Reads
 * are served from the 64 KiB buffer, which allocateBuffer must provide first; readRefilling
 * refills it through the set's read with element size 1.
 */
#include "io/stream_reader.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "io/regular_file.h"

namespace {

// Offsets are 32-bit for every source: the low half, taken as signed.
long lowOffset(std::int64_t offset) {
  // For example, 0x100000010 gives 16 and 0xFFFFFFFF gives -1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(offset & 0xFFFFFFFF));
}

std::int32_t tellOf(std::FILE* file) {
  long position = std::ftell(file);
  // A position beyond the signed 32-bit range reports -1, the same as an ftell failure.
  return position < 0 || position > INT32_MAX ? -1 : static_cast<std::int32_t>(position);
}

std::uint32_t fileRead(void* destination, std::uint32_t size, std::uint32_t count, void* user) {
  return static_cast<std::uint32_t>(
      std::fread(destination, size, count, static_cast<std::FILE*>(user)));
}
std::int32_t fileSeek(void* user, std::int64_t offset, std::int32_t origin) {
  return std::fseek(static_cast<std::FILE*>(user), lowOffset(offset), origin);
}
std::int32_t fileClose(void* user) { return std::fclose(static_cast<std::FILE*>(user)); }
std::int32_t fileTell(void* user) { return tellOf(static_cast<std::FILE*>(user)); }

std::FILE* slotFile(void* user) { return user ? *static_cast<std::FILE**>(user) : nullptr; }

std::uint32_t slotRead(void* destination, std::uint32_t size, std::uint32_t count, void* user) {
  std::FILE* file = slotFile(user);
  return file ? static_cast<std::uint32_t>(std::fread(destination, size, count, file)) : 0;
}
std::int32_t slotSeek(void* user, std::int64_t offset, std::int32_t origin) {
  std::FILE* file = slotFile(user);
  return file ? std::fseek(file, lowOffset(offset), origin) : -1;
}
std::int32_t slotClose(void* user) {
  std::FILE* file = slotFile(user);
  if (!file) return 0;
  *static_cast<std::FILE**>(user) = nullptr;
  return std::fclose(file);
}
std::int32_t slotTell(void* user) {
  std::FILE* file = slotFile(user);
  return file ? tellOf(file) : -1;
}

}  // namespace

const StreamCallbacks FileCallbacks = {fileRead, fileSeek, fileClose, fileTell};
const StreamCallbacks FileSlotCallbacks = {slotRead, slotSeek, slotClose, slotTell};

namespace {

void dropSource(StreamReader* reader) {
  // An own file is closed directly, and the set's close serves only attached sources. Otherwise
  // the installed FileCallbacks would close the same handle a second time.
  if (reader->ownFile) {
    std::fclose(reader->ownFile);
    reader->ownFile = nullptr;
  } else if (reader->callbacks.close) {
    reader->callbacks.close(reader->user);
  }
  // The set is forgotten in both cases: an installed FileCallbacks still pointing at
  // the closed handle would read freed memory on the next refill.
  reader->callbacks = {};
  reader->user = nullptr;
}

}  // namespace

std::int32_t StreamReader::openFile(const char* name) {
  // The previous source is dropped first so an own file is not leaked. If the open then fails, the
  // reader is left with no source.
  dropSource(this);
  std::FILE* file = openRegularFile(name);
  if (!file) return -1;
  ownFile = file;
  callbacks = FileCallbacks;
  user = file;
  return 0;
}

void StreamReader::attach(const StreamCallbacks& set, void* userPointer) {
  callbacks = set;
  user = userPointer;
}

std::int32_t StreamReader::allocateBuffer() {
  // An earlier buffer is freed first, and position and fill return to 0.
  releaseBuffer();
  buffer = static_cast<std::uint8_t*>(std::malloc(kBufferSize));
  if (!buffer) return -1;
  capacity = kBufferSize;
  return 0;
}

std::uint32_t StreamReader::readRefilling(void* destination, std::uint32_t length) {
  if (!buffer) return 0xFFFFFFFF;
  auto* out = static_cast<std::uint8_t*>(destination);
  std::uint32_t done = 0;
  for (;;) {
    // For example, 100 bytes wanted with 30 buffered copies those 30, refills, then serves the
    // other 70 from the new fill.
    std::uint32_t available = fill - position;
    std::uint32_t wanted = length - done;
    if (wanted <= available) {
      if (wanted) std::memcpy(out + done, buffer + position, wanted);
      position += wanted;
      return done + wanted;
    }
    if (available) std::memcpy(out + done, buffer + position, available);
    done += available;
    position = 0;
    // Element size 1 makes the returned count a byte count for every set.
    fill = callbacks.read ? callbacks.read(buffer, 1, capacity, user) : 0;
    // A source that claims more than was asked for (or an all-bits-set failure) must
    // not make the buffer look larger than it is.
    fill = std::min(fill, capacity);
    // A source with nothing more ends the read short, returning the bytes copied so far.
    if (fill == 0) return done;
  }
}

void StreamReader::releaseBuffer() {
  std::free(buffer);
  buffer = nullptr;
  capacity = position = fill = 0;
}

// The source is dropped before the buffer is freed; both steps accept having nothing to release.
void StreamReader::close() {
  dropSource(this);
  releaseBuffer();
}
