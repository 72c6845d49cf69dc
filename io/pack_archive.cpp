/*
 * Opens the PACK archive, reads its whole directory into memory and serves entry reads from the
 * one open file. open validates the header and sizes before allocating, readDirectory fills the
 * entries through readScrambled, findEntry binary-searches the sorted directory into a PackCursor,
 * and readEntry seeks and reads through that cursor. mountArchive and unmountArchive own the
 * single process-wide archive and switch the open-failure messages on and off.
 */
#include "io/pack_archive.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "io/open_failure.h"
#include "io/regular_file.h"

namespace {

// Process-wide state: the mounted archive, deleted by unmountArchive, plus the message window and
// switch that reportOpenFailure and reportRefusedFile consult.
PackArchive* gMounted = nullptr;
HWND gMessageWindow = nullptr;
int gMessageSwitch = 0;

// The smallest directory record: length, a one-byte name (its zero), size, offset.
constexpr std::uint64_t kMinRecordSize = 4 + 1 + 4 + 4;

std::uint32_t littleEndian32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

bool readField(PackArchive* archive, std::uint32_t* value) {
  std::uint8_t bytes[4];
  if (readScrambled(archive, bytes, 4) != 4) return false;
  *value = littleEndian32(bytes);
  return true;
}

// Everything the directory needs after a valid header; false when a record is cut
// short or malformed (a name length of 0 or above 260, a name without its zero).
bool readDirectory(PackArchive* archive, PackEntry* directory, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    PackEntry& entry = directory[i];
    std::uint32_t length = 0;
    if (!readField(archive, &length) || length == 0 || length > kPackNameSize) return false;
    if (readScrambled(archive, entry.name, length) != length) return false;
    // length counts the terminator, so the last byte read must be the zero; this keeps every
    // stored name terminated.
    if (entry.name[length - 1] != '\0') return false;
    if (!readField(archive, &entry.size) || !readField(archive, &entry.offset)) return false;
  }
  return true;
}

std::uint8_t lowerAscii(std::uint8_t c) {
  return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c - 'A' + 'a') : c;
}

}  // namespace

int comparePackNames(const char* a, const char* b) {
  for (std::size_t i = 0;; ++i) {
    std::uint8_t ca = lowerAscii(static_cast<std::uint8_t>(a[i]));
    std::uint8_t cb = lowerAscii(static_cast<std::uint8_t>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

void descramble(const std::uint8_t key[32], std::uint64_t position, std::uint8_t* bytes,
                std::size_t length) {
  // The key turned to start at `position`, then applied eight bytes at a time.
  std::uint8_t rotated[32];
  // Byte i of the run sits at file offset position + i and needs key[(position + i) % 32]; for
  // position 40, rotated[0] is key[8]. Since 32 is the key period, rotated repeats for every
  // 32-byte block, so four 64-bit words cover a block at once; memcpy avoids unaligned access.
  for (unsigned i = 0; i < 32; ++i) rotated[i] = key[(position + i) & 31];
  std::uint64_t words[4];
  std::memcpy(words, rotated, sizeof words);
  std::size_t i = 0;
  for (; i + 32 <= length; i += 32) {
    std::uint64_t chunk[4];
    std::memcpy(chunk, bytes + i, sizeof chunk);
    for (int w = 0; w < 4; ++w) chunk[w] ^= words[w];
    std::memcpy(bytes + i, chunk, sizeof chunk);
  }
  for (; i < length; ++i) bytes[i] ^= rotated[i & 31];
}

std::uint32_t readScrambled(PackArchive* archive, void* destination, std::uint32_t length) {
  // The offset is taken before reading because it selects the key bytes; a negative, unknown
  // position falls back to 0.
  off_t position = ftello(archive->file);
  auto* bytes = static_cast<std::uint8_t*>(destination);
  auto delivered = static_cast<std::uint32_t>(std::fread(bytes, 1, length, archive->file));
  if (archive->scrambled == 1) {
    descramble(archive->key, position < 0 ? 0 : static_cast<std::uint64_t>(position), bytes,
               delivered);
  }
  return delivered;
}

std::int32_t PackArchive::open(const char* path, const char** reason) {
  // Closing first lets an object be opened again; `why` binds to a local when no reason pointer
  // was given, so it can be set unconditionally.
  close();
  const char* unused = nullptr;
  const char*& why = reason ? *reason : unused;
  why = nullptr;
  file = openRegularFile(path);
  if (!file) {
    why = openRefusal(errno);
    return kPackNotFound;
  }

  std::uint8_t magic[4];
  std::uint8_t countBytes[4];
  std::uint8_t flagBytes[4];
  std::uint8_t storedKey[32];
  if (std::fread(magic, 1, 4, file) != 4 || std::memcmp(magic, "PACK", 4) != 0) {
    close();
    why = "not an archive (no \"PACK\" header)";
    return kPackNotArchive;
  }
  if (std::fread(countBytes, 1, 4, file) != 4 || std::fread(flagBytes, 1, 4, file) != 4 ||
      std::fread(storedKey, 1, 32, file) != 32) {
    close();
    why = "the header is cut short";
    return kPackNotArchive;
  }
  std::uint32_t entries = littleEndian32(countBytes);
  scrambled = static_cast<std::int32_t>(littleEndian32(flagBytes));
  for (int i = 0; i < 32; ++i) key[i] = storedKey[i] ^ kPackKeyMask;

  // The directory's byte size must fit in 32 bits: with 268-byte entries that allows at most 16
  // 025 997 entries.
  if (static_cast<std::uint64_t>(entries) * sizeof(PackEntry) > 0xFFFFFFFFu) {
    why = "too many entries to hold the directory";
    return kPackNoMemory;
  }
  // A count whose smallest possible directory does not fit in the file is refused
  // before anything is allocated for it.
  if (fseeko(file, 0, SEEK_END) != 0) {
    close();
    why = "its size is unknown";
    return kPackNotArchive;
  }
  off_t fileSize = ftello(file);
  // The product is 64-bit because kMinRecordSize is; a 100-byte file, for example, leaves 56 bytes
  // after the header, room for at most 4 minimal 13-byte records. The final seek puts the file at
  // the first directory record.
  if (fileSize < static_cast<off_t>(kPackHeaderSize) ||
      entries * kMinRecordSize > static_cast<std::uint64_t>(fileSize) - kPackHeaderSize ||
      fseeko(file, kPackHeaderSize, SEEK_SET) != 0) {
    close();
    why = "more entries than the file can hold";
    return kPackNotArchive;
  }

  if (entries > 0) {
    // calloc zeroes the entries; with zero entries the directory stays null and readDirectory
    // reads nothing.
    directory = static_cast<PackEntry*>(std::calloc(entries, sizeof(PackEntry)));
    if (!directory) {
      why = "no memory for the directory";
      return kPackNoMemory;
    }
  }
  if (!readDirectory(this, directory, entries)) {
    close();
    why = "the directory is cut short or malformed";
    return kPackNotArchive;
  }
  count = static_cast<std::int32_t>(entries);
  return 0;
}

void PackArchive::close() {
  if (file) std::fclose(file);
  file = nullptr;
  std::free(directory);
  directory = nullptr;
  count = 0;
  scrambled = 0;
  std::memset(key, 0, sizeof key);
}

std::int32_t findEntry(const PackArchive& archive, PackCursor* cursor, const char* name) {
  if (!name) return kPackNotFound;
  std::size_t length = strnlen(name, kPackNameSize);
  // Stored names are at most 259 bytes, so a longer one cannot match.
  if (length >= kPackNameSize) return kPackNotFound;
  char wanted[kPackNameSize];
  // Bytes of a multibyte UTF-8 character are all above 0x7F, so no byte of one can be
  // taken for '/'; a byte-wise replacement steps over whole characters.
  for (std::size_t i = 0; i <= length; ++i) wanted[i] = name[i] == '/' ? '\\' : name[i];

  std::int32_t lo = 0;
  // A null directory makes hi -1 so the loop never runs; the search relies on the directory being
  // sorted by comparePackNames.
  std::int32_t hi = archive.directory ? archive.count - 1 : -1;
  while (lo <= hi) {
    std::int32_t mid = lo + (hi - lo) / 2;
    const PackEntry& entry = archive.directory[mid];
    int order = comparePackNames(wanted, entry.name);
    if (order == 0) {
      *cursor = PackCursor{mid, 0, entry.size, entry.offset};
      return 0;
    }
    if (order > 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return kPackNotFound;
}

std::int32_t findEntry(PackCursor* cursor, const char* name) {
  return gMounted ? findEntry(*gMounted, cursor, name) : kPackNotFound;
}

std::uint32_t readEntry(PackArchive* archive, PackCursor* cursor, void* destination,
                        std::uint32_t length) {
  if (!archive || !archive->file) return 0xFFFFFFFF;
  // A cursor at or past its entry's size reads nothing, and so does a failed seek.
  std::uint32_t remaining = cursor->position < cursor->size ? cursor->size - cursor->position : 0;
  std::uint32_t wanted = std::min(length, remaining);
  if (wanted == 0) return 0;
  off_t at = static_cast<off_t>(cursor->offset) + static_cast<off_t>(cursor->position);
  if (fseeko(archive->file, at, SEEK_SET) != 0) return 0;
  // Only what the file delivered counts: an entry that runs past the end of a cut-short
  // archive reads short instead of handing out bytes that were never read.
  std::uint32_t delivered = readScrambled(archive, destination, wanted);
  cursor->position += delivered;
  return delivered;
}

int mountArchive(HWND owner) {
  unmountArchive();
  // Messages are switched on before opening, so the box works even when the archive is absent or
  // refused; a missing archive leaves reason null and prints nothing.
  gMessageWindow = owner;
  gMessageSwitch = 1;
  auto* archive = new (std::nothrow) PackArchive;
  if (!archive) return 0;
  const char* reason = nullptr;
  if (archive->open(kArchiveFileName, &reason) != 0) {
    if (reason) reportRefusedFile(kArchiveFileName, nullptr, reason);
    archive->close();
    delete archive;
    return 0;
  }
  gMounted = archive;
  return 0;
}

void unmountArchive() {
  // The switch goes off before the archive closes, so no message follows an unmount.
  gMessageWindow = nullptr;
  gMessageSwitch = 0;
  if (gMounted) {
    gMounted->close();
    delete gMounted;
    gMounted = nullptr;
  }
}

PackArchive* mountedArchive() { return gMounted; }
HWND openFailureOwner() { return gMessageWindow; }
bool openFailureMessagesOn() { return gMessageSwitch == 1; }
