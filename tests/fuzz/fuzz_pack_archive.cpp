// Mounts the input as the data archive, then lists it, looks every name up and reads
// every entry through the buffered reader, in pieces and after seeks.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/pack_archive.h"
#include "io/pack_source.h"
#include "io/stream_reader.h"

namespace {

void readThroughReader(PackArchive* archive, const PackCursor& cursor) {
  PackSource source;
  source.kind = kPackSourceEntry;
  source.archive = archive;
  source.cursor = cursor;
  StreamReader reader;
  reader.attach(PackSourceCallbacks, &source);
  if (reader.allocateBuffer() != 0) return;
  std::uint8_t piece[97];
  std::uint32_t length = 1;
  while (reader.read(piece, length) > 0) length = length % 97 + 1;

  PackSourceCallbacks.seek(&source, 0, 2);
  if (PackSourceCallbacks.tell(&source) != static_cast<std::int32_t>(cursor.size) &&
      cursor.size <= INT32_MAX) {
    std::abort();
  }
  PackSourceCallbacks.seek(&source, -7, 1);
  PackSourceCallbacks.seek(&source, cursor.size / 2, 0);
  reader.discardBuffered();
  reader.read(piece, sizeof piece);
  reader.close();
}

// The archive is mounted from the working directory: each input runs in a folder of
// the fuzzer's own, and its paths stay relative to where it was started. The folder
// is in memory where possible; rewriting a file on disk costs milliseconds.
char gFolder[64];
char gStarted[4096];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::strcpy(gFolder, "/dev/shm/fuzz-pack-XXXXXX");
  if (!mkdtemp(gFolder)) {
    std::strcpy(gFolder, "/tmp/fuzz-pack-XXXXXX");
    if (!mkdtemp(gFolder)) std::abort();
  }
  if (!getcwd(gStarted, sizeof gStarted)) std::abort();
  std::atexit([] {
    std::string archive = std::string(gFolder) + "/" + kArchiveFileName;
    unlink(archive.c_str());
    rmdir(gFolder);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (chdir(gFolder) != 0) std::abort();
  std::FILE* file = std::fopen(kArchiveFileName, "wb");
  if (!file) std::abort();
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  mountArchive(nullptr);
  if (PackArchive* archive = mountedArchive()) {
    for (std::int32_t i = 0; i < archive->count; ++i) {
      const PackEntry& entry = archive->directory[i];
      if (strnlen(entry.name, kPackNameSize) >= kPackNameSize) std::abort();
      PackCursor cursor;
      // A directory out of order may hide an entry from the lookup; read it anyway.
      if (findEntry(&cursor, entry.name) != 0) cursor = PackCursor{i, 0, entry.size, entry.offset};
      readThroughReader(archive, cursor);
    }
    // Names made from the input's tail: long, slashed, unterminated in the directory.
    std::size_t tail = size < 300 ? size : 300;
    std::string name(reinterpret_cast<const char*>(data + size - tail), tail);
    PackCursor cursor;
    if (findEntry(&cursor, name.c_str()) == 0) readThroughReader(archive, cursor);
    name.assign(300, '/');
    findEntry(&cursor, name.c_str());
  }
  unmountArchive();
  if (chdir(gStarted) != 0) std::abort();
  return 0;
}
