// A stream set over bytes in memory, for reading scene files that were never written
// to disk (tests, the fuzz target).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "io/stream_reader.h"

struct MemoryStream {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t position = 0;
  int closeCalls = 0;
};

namespace memory_stream_detail {

inline std::uint32_t read(void* destination, std::uint32_t size, std::uint32_t count, void* user) {
  auto* stream = static_cast<MemoryStream*>(user);
  if (size == 0) return 0;
  const std::size_t left = stream->size - stream->position;
  const std::size_t elements = std::size_t(count) < left / size ? count : left / size;
  if (elements > 0) std::memcpy(destination, stream->data + stream->position, elements * size);
  stream->position += elements * size;
  return static_cast<std::uint32_t>(elements);
}

// Like a file's seek, by the low 32 bits of the offset; fails, leaving the position,
// for a target before the start or past the end.
inline std::int32_t seek(void* user, std::int64_t offset, std::int32_t origin) {
  auto* stream = static_cast<MemoryStream*>(user);
  const std::int64_t low = static_cast<std::int32_t>(offset);
  std::int64_t base = 0;
  if (origin == 1) {
    base = static_cast<std::int64_t>(stream->position);
  } else if (origin == 2) {
    base = static_cast<std::int64_t>(stream->size);
  } else if (origin != 0) {
    return -1;
  }
  const std::int64_t target = base + low;
  if (target < 0 || target > static_cast<std::int64_t>(stream->size)) return -1;
  stream->position = static_cast<std::size_t>(target);
  return 0;
}

inline std::int32_t close(void* user) {
  ++static_cast<MemoryStream*>(user)->closeCalls;
  return 0;
}

inline std::int32_t tell(void* user) {
  return static_cast<std::int32_t>(static_cast<MemoryStream*>(user)->position);
}

}  // namespace memory_stream_detail

// User pointer: a MemoryStream. `read` returns whole elements; `close` only counts.
inline constexpr StreamCallbacks MemoryStreamCallbacks = {
    memory_stream_detail::read, memory_stream_detail::seek, memory_stream_detail::close,
    memory_stream_detail::tell};
