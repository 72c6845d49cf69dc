// The data archive and the process-wide mount state.
//
// File layout (little-endian): "PACK", entry count (u32), scramble flag (i32, 1 =
// scrambled), 32 key bytes each XOR 0x6E, then the directory: per entry the name
// length L (u32, counting the terminating zero, at most 260), the name, the data size
// (u32) and the data offset from the start of the file (u32). When scrambled, every
// directory and data byte at file offset p is stored XOR key[p % 32]. The directory is
// sorted by case-insensitive ASCII comparison; names use '\' as separator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/win32/win32.h"

inline constexpr const char* kArchiveFileName = "DataC.pac";
inline constexpr std::uint32_t kPackHeaderSize = 44;
inline constexpr std::uint32_t kPackNameSize = 260;
inline constexpr std::uint8_t kPackKeyMask = 0x6E;

// Results of PackArchive::open and findEntry.
inline constexpr std::int32_t kPackNotFound = -3;
inline constexpr std::int32_t kPackNotArchive = -4;
inline constexpr std::int32_t kPackNoMemory = -6;

struct PackEntry {
  char name[kPackNameSize];  // zero-terminated
  std::uint32_t size;
  std::uint32_t offset;
};
static_assert(sizeof(PackEntry) == 268);

struct PackArchive {
  PackEntry* directory = nullptr;  // owned, count entries
  std::int32_t count = 0;
  std::FILE* file = nullptr;   // shared by every read
  std::uint8_t key[32] = {};   // unmasked
  std::int32_t scrambled = 0;  // only 1 turns descrambling on

  PackArchive() = default;
  PackArchive(const PackArchive&) = delete;
  PackArchive& operator=(const PackArchive&) = delete;
  ~PackArchive() { close(); }

  // Opens the archive and reads its directory: 0, kPackNotFound (cannot be opened, or
  // not a regular file), kPackNotArchive (wrong magic; header or directory cut short or
  // malformed) or kPackNoMemory (directory too large to allocate; the file stays open
  // until close). On failure `reason`, when given, says why in a few words; it is null
  // when nothing of that name is there.
  std::int32_t open(const char* path = kArchiveFileName, const char** reason = nullptr);

  // Closes the file and frees the directory; safe on an empty object.
  void close();
};

struct PackCursor {
  std::int32_t index;
  std::uint32_t position;  // bytes consumed from the entry's start
  std::uint32_t size;
  std::uint32_t offset;  // of the entry's data in the archive file
};

// Opens kArchiveFileName in the working directory, if it is there and valid, and lets
// reportOpenFailure show its box, owned by `owner`. An archive that is there but
// refused is named with the reason by reportRefusedFile. Always returns 0.
int mountArchive(HWND owner);

// Closes the archive, if one is open, and turns reportOpenFailure off.
void unmountArchive();

// The mounted archive, or null.
PackArchive* mountedArchive();

// The window the archive was mounted with, and whether the file-open box may appear
// (from mountArchive to unmountArchive, even when no archive could be opened).
HWND openFailureOwner();
bool openFailureMessagesOn();

// Looks `name` up ('/' taken as '\', ASCII case ignored): 0 with the cursor at the
// entry's start, or kPackNotFound (also for names of 260 bytes or more).
std::int32_t findEntry(const PackArchive& archive, PackCursor* cursor, const char* name);
// The same in the mounted archive; kPackNotFound when none is mounted.
std::int32_t findEntry(PackCursor* cursor, const char* name);

// Reads up to `length` bytes of the entry from the cursor's position, descrambled, and
// advances the cursor: the bytes delivered (fewer at the entry's end or where the file
// is cut short), or 0xFFFFFFFF when the archive has no open file.
std::uint32_t readEntry(PackArchive* archive, PackCursor* cursor, void* destination,
                        std::uint32_t length);

// Reads `length` bytes at the file's current position and descrambles them in place;
// returns the bytes the file delivered.
std::uint32_t readScrambled(PackArchive* archive, void* destination, std::uint32_t length);

// XORs bytes that lie at file offset `position` onwards with the repeating key.
void descramble(const std::uint8_t key[32], std::uint64_t position, std::uint8_t* bytes,
                std::size_t length);

// Orders names as the directory does: bytes compared unsigned after mapping 'A'-'Z'
// to 'a'-'z'. Negative, zero or positive.
int comparePackNames(const char* a, const char* b);
