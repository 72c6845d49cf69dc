// Stream sets over an archive entry or a loose file, for the loaders that read either.
#pragma once

#include <cstdint>
#include <cstdio>

#include "io/pack_archive.h"
#include "io/stream_reader.h"

inline constexpr std::int32_t kPackSourceLooseFile = 0;
inline constexpr std::int32_t kPackSourceEntry = 1;

struct PackSource {
  std::int32_t kind = kPackSourceLooseFile;
  PackArchive* archive = nullptr;  // kPackSourceEntry
  PackCursor cursor = {};          // kPackSourceEntry
  std::FILE* file = nullptr;       // kPackSourceLooseFile
};

// User pointer: a PackSource that the caller keeps (usually on its stack). For an
// entry, `read` returns bytes, not elements; `seek` clamps to the entry (origin 2
// counts a positive offset back from the end; other origins fail); `close` does
// nothing. For a loose file the operations are those of the file; `close` closes it.
extern const StreamCallbacks PackSourceCallbacks;

// The same over a PackSource allocated with new, which `close` also deletes.
extern const StreamCallbacks OwningPackSourceCallbacks;
