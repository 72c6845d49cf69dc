/*
 * Checks StreamReader, which serves reads from its own buffer and refills that buffer through a
 * StreamCallbacks set and a user pointer. The set comes either from attach or from openFile, which
 * opens a FILE the reader holds as ownFile. MemorySource stands in for a pipe or device and counts
 * its reads, closes and requested sizes, so the tests can assert how often the reader asks and how
 * much it asks for. The tests keep the order attach or openFile, then allocateBuffer, then read,
 * then close; a read before allocateBuffer fails. The last two tests call the FileSlotCallbacks
 * and FileCallbacks sets directly.
 */
#include "io/stream_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "tests/io/io_test_files.h"
#include "tests/support/fifo.h"
#include "tests/support/temp_dir.h"

namespace {

using tolvanne::test::patternBytes;
using tolvanne::test::TempDir;
using tolvanne::test::writeBytes;

// An in-memory source that records how it is called. `chunk` caps what one read
// delivers, as a pipe or a slow device would.
struct MemorySource {
  explicit MemorySource(std::vector<std::uint8_t> bytes) : data(std::move(bytes)) {}

  std::vector<std::uint8_t> data;
  std::size_t position = 0;
  std::size_t chunk = SIZE_MAX;
  int reads = 0;
  int closes = 0;
  // Bytes asked for on each call, size times count.
  std::vector<std::uint32_t> requested;

  static std::uint32_t read(void* destination, std::uint32_t size, std::uint32_t count,
                            void* user) {
    auto* self = static_cast<MemorySource*>(user);
    ++self->reads;
    self->requested.push_back(size * count);
    // Copies the smallest of three amounts: the bytes asked for, the chunk cap and what is left.
    // It then returns whole elements, so with size 4 and 6 bytes left it copies 6 and reports 1.
    std::size_t length = std::min<std::size_t>(
        {std::size_t{size} * count, self->chunk, self->data.size() - self->position});
    if (length > 0) std::memcpy(destination, self->data.data() + self->position, length);
    self->position += length;
    return static_cast<std::uint32_t>(length / size);
  }
  static std::int32_t close(void* user) {
    ++static_cast<MemorySource*>(user)->closes;
    return 0;
  }
  // Only read and close are set; the other two slots stay null.
  static constexpr StreamCallbacks kSet = {read, nullptr, close, nullptr};
};

TEST(StreamReader, ZeroLengthReadReturnsZeroWithoutCallingTheSource) {
  MemorySource source{patternBytes(10, 1)};
  StreamReader reader;
  reader.attach(MemorySource::kSet, &source);
  ASSERT_EQ(reader.allocateBuffer(), 0);
  std::uint8_t byte = 0;
  EXPECT_EQ(reader.read(&byte, 0), 0u);
  EXPECT_EQ(source.reads, 0);
}

TEST(StreamReader, ReadWithoutBufferFailsAndTouchesNothing) {
  MemorySource source{patternBytes(10, 1)};
  StreamReader reader;
  reader.attach(MemorySource::kSet, &source);
  std::uint8_t bytes[4] = {7, 7, 7, 7};
  // The all-ones value is the failure result, distinct from 0 at the end of data.
  EXPECT_EQ(reader.read(bytes, 4), 0xFFFFFFFFu);
  EXPECT_EQ(source.reads, 0);
  EXPECT_EQ(bytes[0], 7);
}

TEST(StreamReader, FourByteReadsRefillOncePerBuffer) {
  MemorySource source{patternBytes(200000, 2)};
  StreamReader reader;
  reader.attach(MemorySource::kSet, &source);
  ASSERT_EQ(reader.allocateBuffer(), 0);
  std::vector<std::uint8_t> got;
  std::uint8_t field[4];
  std::uint32_t n;
  while ((n = reader.read(field, 4)) > 0) got.insert(got.end(), field, field + n);
  EXPECT_EQ(got, source.data);
  // Four refills with data, one that finds the end.
  EXPECT_EQ(source.reads, 5);
  // Each refill asks for a whole buffer, not the 4 bytes the caller wanted.
  for (std::uint32_t asked : source.requested) EXPECT_EQ(asked, StreamReader::kBufferSize);
}

TEST(StreamReader, ReadLargerThanTheBufferIsServedByRefills) {
  // With chunk 1000 every refill comes back short, and the reader keeps refilling until the
  // request is met.
  for (std::size_t chunk : {SIZE_MAX, std::size_t{1000}}) {
    SCOPED_TRACE(chunk);
    MemorySource source{patternBytes(300000, 3)};
    source.chunk = chunk;  // short refills are not taken for the end
    StreamReader reader;
    reader.attach(MemorySource::kSet, &source);
    ASSERT_EQ(reader.allocateBuffer(), 0);
    std::vector<std::uint8_t> got(250000);
    ASSERT_EQ(reader.read(got.data(), 250000), 250000u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), source.data.begin()));
    std::vector<std::uint8_t> rest(100000);
    // Only 50000 of the 300000 bytes remain, so the second read returns that count rather than
    // failing.
    ASSERT_EQ(reader.read(rest.data(), 100000), 50000u);
    EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + 50000, source.data.begin() + 250000));
  }
}

TEST(StreamReader, ReadPastTheEndReturnsWhatIsLeftThenZeroAndTriesAgain) {
  MemorySource source{patternBytes(10, 4)};
  StreamReader reader;
  reader.attach(MemorySource::kSet, &source);
  ASSERT_EQ(reader.allocateBuffer(), 0);
  std::uint8_t bytes[16];
  EXPECT_EQ(reader.read(bytes, 16), 10u);
  EXPECT_EQ(0, std::memcmp(bytes, source.data.data(), 10));
  int readsAtEnd = source.reads;
  EXPECT_EQ(reader.read(bytes, 4), 0u);
  // The reader keeps no end flag: each read at the end asks the source again, which is how it sees
  // the byte pushed below.
  EXPECT_EQ(source.reads, readsAtEnd + 1);
  // Data that arrives later is read.
  source.data.push_back(0x5A);
  EXPECT_EQ(reader.read(bytes, 4), 1u);
  EXPECT_EQ(bytes[0], 0x5A);
}

TEST(StreamReader, CloseOfAnAttachedSetCallsItsCloseOnceAndForgetsIt) {
  MemorySource source{patternBytes(10, 5)};
  StreamReader reader;
  reader.attach(MemorySource::kSet, &source);
  ASSERT_EQ(reader.allocateBuffer(), 0);
  reader.close();
  EXPECT_EQ(source.closes, 1);
  // Close clears the callbacks and frees the buffer, so the second close has no close callback
  // left to call.
  EXPECT_EQ(reader.callbacks.read, nullptr);
  EXPECT_EQ(reader.callbacks.close, nullptr);
  EXPECT_EQ(reader.buffer, nullptr);
  EXPECT_EQ(reader.capacity, 0u);
  reader.close();
  EXPECT_EQ(source.closes, 1);
}

TEST(StreamReader, CloseOfAnOpenedFileClosesItAndLeavesNoSource) {
  TempDir dir;
  auto path = dir.path() / "data.bin";
  writeBytes(path, patternBytes(100, 6));
  StreamReader reader;
  ASSERT_EQ(reader.openFile(path.c_str()), 0);
  // openFile points the user pointer at its own FILE and installs the FileCallbacks set.
  EXPECT_EQ(reader.user, reader.ownFile);
  EXPECT_EQ(reader.callbacks.read, FileCallbacks.read);
  ASSERT_EQ(reader.allocateBuffer(), 0);
  std::uint8_t bytes[100];
  EXPECT_EQ(reader.read(bytes, 100), 100u);
  reader.close();
  EXPECT_EQ(reader.ownFile, nullptr);
  // A reader given a new buffer after close must not reach the closed handle.
  ASSERT_EQ(reader.allocateBuffer(), 0);
  // A buffer exists, so the result is the end value 0 rather than the no-buffer failure.
  EXPECT_EQ(reader.read(bytes, 4), 0u);
  reader.close();
}

TEST(StreamReader, OpenFileRefusesWhatIsNoRegularFileWithoutWaiting) {
  TempDir dir;
  ASSERT_TRUE(tolvanne::test::makeFifo(dir.path() / "fifo"));
  std::filesystem::create_symlink("/dev/zero", dir.path() / "device");
  for (const char* name : {"fifo", "device", "."}) {
    SCOPED_TRACE(name);
    StreamReader reader;
    std::int32_t result = 0;
    int error = 0;
    // Opening a FIFO for reading blocks until a writer appears, so the call runs under
    // returnsWithoutAWriter; errno is captured right after openFile, before anything else can
    // change it.
    EXPECT_TRUE(tolvanne::test::returnsWithoutAWriter(dir.path() / "fifo", [&] {
      result = reader.openFile((dir.path() / name).c_str());
      error = errno;
    }));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, ENODEV);
    EXPECT_EQ(reader.ownFile, nullptr);
    EXPECT_EQ(reader.callbacks.read, nullptr);
  }
}

TEST(StreamReader, OpenFileDropsTheOldSourceAndKeepsTheBuffer) {
  TempDir dir;
  MemorySource source{patternBytes(10, 7)};
  StreamReader reader;
  reader.attach(MemorySource::kSet, &source);
  ASSERT_EQ(reader.allocateBuffer(), 0);
  std::uint8_t* buffer = reader.buffer;
  // The old source is closed and forgotten even though the new path fails to open, while the
  // allocated buffer stays.
  EXPECT_EQ(reader.openFile((dir.path() / "missing").c_str()), -1);
  EXPECT_EQ(source.closes, 1);
  EXPECT_EQ(reader.callbacks.read, nullptr);
  EXPECT_EQ(reader.ownFile, nullptr);
  EXPECT_EQ(reader.buffer, buffer);
}

TEST(StreamReader, ASourceClaimingTooMuchCannotOverrunTheBuffer) {
  // This source claims 0xFFFFFFFF elements without writing anything. The reader must clamp the
  // claim to the free buffer space, so fill stays within capacity and a three-buffer read still
  // returns its full length.
  StreamCallbacks liar = {
      [](void*, std::uint32_t, std::uint32_t, void*) -> std::uint32_t { return 0xFFFFFFFF; },
      nullptr, nullptr, nullptr};
  StreamReader reader;
  reader.attach(liar, nullptr);
  ASSERT_EQ(reader.allocateBuffer(), 0);
  std::vector<std::uint8_t> out(3 * StreamReader::kBufferSize);
  EXPECT_EQ(reader.read(out.data(), static_cast<std::uint32_t>(out.size())), out.size());
  EXPECT_LE(reader.fill, reader.capacity);
}

TEST(FileSlotCallbacks, CloseEmptiesTheVariableOnce) {
  TempDir dir;
  auto path = dir.path() / "data.bin";
  writeBytes(path, patternBytes(8, 8));
  std::FILE* slot = nullptr;
  // Here the user pointer is the address of a FILE* variable; closing while that variable holds
  // null returns 0.
  EXPECT_EQ(FileSlotCallbacks.close(&slot), 0);
  slot = std::fopen(path.c_str(), "rb");
  ASSERT_NE(slot, nullptr);
  std::uint8_t bytes[8];
  EXPECT_EQ(FileSlotCallbacks.read(bytes, 2, 4, &slot), 4u);  // elements
  EXPECT_EQ(FileSlotCallbacks.tell(&slot), 8);
  EXPECT_EQ(FileSlotCallbacks.close(&slot), 0);
  // Close sets the variable to null, so later calls see no file: read gives 0, and seek and tell
  // give -1.
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(FileSlotCallbacks.close(&slot), 0);
  EXPECT_EQ(FileSlotCallbacks.read(bytes, 1, 8, &slot), 0u);
  EXPECT_EQ(FileSlotCallbacks.seek(&slot, 0, 0), -1);
  EXPECT_EQ(FileSlotCallbacks.tell(&slot), -1);
}

// Offsets reach the file seek as their low 32 bits, taken as signed.
TEST(FileCallbacks, SeekUsesTheLowHalfOfTheOffset) {
  struct Case {
    std::int64_t offset;
    std::int32_t origin;
    bool succeeds;
    std::int32_t position;
  };
  // 2^32 + 7 and -2^32 + 3 keep the low halves 7 and 3. 5 * 2^32 - 4 keeps -4, which from origin 2
  // of the 32-byte file lands on 28.
  const Case cases[] = {
      {(std::int64_t{1} << 32) + 7, 0, true, 7},
      {-(std::int64_t{1} << 32) + 3, 0, true, 3},
      {(std::int64_t{1} << 32) - 1, 0, false, 0},  // low half is -1: before the start
      {-2, 2, true, 30},
      {(std::int64_t{5} << 32) - 4, 2, true, 28},
  };
  TempDir dir;
  auto path = dir.path() / "data.bin";
  writeBytes(path, patternBytes(32, 9));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(FileCallbacks.seek(file, c.offset, c.origin) == 0, c.succeeds);
    EXPECT_EQ(FileCallbacks.tell(file), c.position);
    EXPECT_EQ(FileCallbacks.close(file), 0);
  }
}

}  // namespace
