/*
 * Tests the pack archive end to end: buildArchive makes archive bytes, either plain or scrambled
 * with a 32-byte key; they are written into a temporary directory and opened with
 * PackArchive::open. findEntry then fills a PackCursor, and readEntry reads through that cursor in
 * pieces of any size. PackSource and its two callback sets present an entry, or a loose file, as a
 * read/seek/close/tell stream. mountArchive keeps one archive loaded from DataC.pac in the working
 * directory; the cursor-only findEntry, mountedArchive and reportOpenFailure consult it until
 * unmountArchive. Further tests cover refused archives, the writer's name rules and key parsing.
 */
#include "io/pack_archive.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "io/open_failure.h"
#include "io/pack_source.h"
#include "io/pack_writer.h"
#include "tests/io/io_test_files.h"
#include "tests/support/fifo.h"
#include "tests/support/temp_dir.h"

namespace {

using tolvanne::test::patternBytes;
using tolvanne::test::put32;
using tolvanne::test::readBytes;
using tolvanne::test::TempDir;
using tolvanne::test::WorkingDirectory;
using tolvanne::test::writeBytes;
using Key = std::array<std::uint8_t, 32>;

// A fixed key of 0xA0 + 7i, wrapping past 0xFF. For example, key[14] is 0x102 & 0xFF, which is
// 0x02.
Key testKey() {
  Key key;
  for (int i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(0xA0 + i * 7);
  return key;
}

// The five entries cover a 70000-byte entry longer than every read piece but 100000, a name in a
// subdirectory, and entries of 1 and 0 bytes.
std::vector<PackInput> sampleInputs() {
  return {{"Scene.lmf", patternBytes(1000, 1)},
          {"BGM.wav", patternBytes(70000, 2)},
          {"sub/BG.bmp", patternBytes(333, 3)},
          {"Chip.bmp", patternBytes(1, 4)},
          {"empty", {}}};
}

std::vector<std::uint8_t> sampleArchive(const std::optional<Key>& key) {
  std::string error;
  std::vector<std::uint8_t> bytes = buildArchive(sampleInputs(), key, &error);
  // This is EXPECT rather than ASSERT because the function returns a value. An empty result is how
  // buildArchive reports failure, with the reason in error.
  EXPECT_FALSE(bytes.empty()) << error;
  return bytes;
}

// The cursor is taken by value, so the caller's cursor stays at the entry's start and can be read
// again with another piece size. The loop ends on the first read that returns 0.
std::vector<std::uint8_t> readWhole(PackArchive* archive, PackCursor cursor, std::uint32_t piece) {
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> chunk(piece);
  std::uint32_t got;
  while ((got = readEntry(archive, &cursor, chunk.data(), piece)) > 0) {
    out.insert(out.end(), chunk.begin(), chunk.begin() + got);
  }
  return out;
}

// The parameter picks the variant: true scrambles with testKey, and false builds a plain archive.
class PackArchiveTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    key_ = GetParam() ? std::optional<Key>(testKey()) : std::nullopt;
    writeBytes(path(), sampleArchive(key_));
    ASSERT_EQ(archive_.open(path().c_str()), 0);
  }
  std::filesystem::path path() const { return dir_.path() / "DataC.pac"; }

  TempDir dir_;
  std::optional<Key> key_;
  PackArchive archive_;
};

// The expected order ignores case. In plain byte order, "Scene.lmf" and "empty" would come after
// "Chip.bmp" in the order S, e, because 'S' (0x53) is below 'e' (0x65). The name "sub/BG.bmp" is
// stored with a backslash.
TEST_P(PackArchiveTest, DirectoryIsSortedWithBackslashes) {
  ASSERT_EQ(archive_.count, 5);
  const char* expected[] = {"BGM.wav", "Chip.bmp", "empty", "Scene.lmf", "sub\\BG.bmp"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(archive_.directory[i].name, expected[i]);
  // The scrambled flag is 1 only when a key was given, and open unmasks the stored key back to the
  // one that was passed.
  EXPECT_EQ(archive_.scrambled, GetParam() ? 1 : 0);
  if (key_) {
    EXPECT_EQ(0, std::memcmp(archive_.key, key_->data(), 32));
  }
}

TEST_P(PackArchiveTest, LookupIgnoresCaseAndTakesSlashForBackslash) {
  struct Case {
    std::string name;
    std::int32_t index;  // -1: not found
  };
  // Names that match only as a prefix or as an extension of a stored name must fail. So must the
  // empty name, the directory part "sub", and long names of 259, 260 and 1000 bytes.
  const Case cases[] = {
      {"BGM.wav", 0},
      {"bgm.WAV", 0},
      {"CHIP.BMP", 1},
      {"sub/BG.bmp", 4},
      {"SUB\\bg.BMP", 4},
      {"scene.lmf", 3},
      {"Scene.lm", -1},
      {"Scene.lmfx", -1},
      {"", -1},
      {"sub", -1},
      {std::string(259, 'a'), -1},
      {std::string(260, 'a'), -1},
      {std::string(1000, 'B'), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20));
    // Starts from junk values, so that a success must overwrite index, position, size and offset.
    PackCursor cursor = {-7, 9, 9, 9};
    std::int32_t result = findEntry(archive_, &cursor, c.name.c_str());
    if (c.index < 0) {
      EXPECT_EQ(result, kPackNotFound);
      continue;
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(cursor.index, c.index);
    EXPECT_EQ(cursor.position, 0u);
    EXPECT_EQ(cursor.size, archive_.directory[c.index].size);
    EXPECT_EQ(cursor.offset, archive_.directory[c.index].offset);
  }
}

// The pieces 31, 32 and 33 sit around the key's 32-byte period, and 65536 and 100000 are larger
// than most entries. Each piece size must give back the same bytes.
TEST_P(PackArchiveTest, EveryEntryReadsBackAsWrittenInAnyPieces) {
  for (const PackInput& input : sampleInputs()) {
    PackCursor cursor;
    ASSERT_EQ(findEntry(archive_, &cursor, input.name.c_str()), 0);
    for (std::uint32_t piece : {1u, 3u, 31u, 32u, 33u, 4096u, 65536u, 100000u}) {
      SCOPED_TRACE(input.name + " in pieces of " + std::to_string(piece));
      EXPECT_EQ(readWhole(&archive_, cursor, piece), input.data);
    }
  }
}

// Each cursor keeps its own position, so 100-byte reads that alternate between two entries still
// join up into their first 1000 bytes.
TEST_P(PackArchiveTest, EntriesReadAlternatelyKeepTheirPlaces) {
  PackCursor scene, music;
  ASSERT_EQ(findEntry(archive_, &scene, "Scene.lmf"), 0);
  ASSERT_EQ(findEntry(archive_, &music, "BGM.wav"), 0);
  std::vector<std::uint8_t> a(1000), b(1000);
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(readEntry(&archive_, &scene, a.data() + i * 100, 100), 100u);
    ASSERT_EQ(readEntry(&archive_, &music, b.data() + i * 100, 100), 100u);
  }
  EXPECT_EQ(a, sampleInputs()[0].data);
  std::vector<std::uint8_t> musicData = sampleInputs()[1].data;
  std::vector<std::uint8_t> musicStart(musicData.begin(), musicData.begin() + 1000);
  EXPECT_EQ(b, musicStart);
}

// Names the two instances Plain and Scrambled instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(PlainAndScrambled, PackArchiveTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Scrambled" : "Plain"; });

// Scrambling follows the file offset: 100 mod 32 is 4, so the byte at offset 100 is XORed with
// key[4]. The 44-byte header is magic, count, flag and the key at offset 12.
TEST(PackArchive, ScrambledByteAtOffset100UsesKeyIndex4) {
  TempDir dir;
  std::vector<std::uint8_t> data(200, 0x11);
  std::string error;
  std::vector<std::uint8_t> bytes = buildArchive({{"a", data}}, testKey(), &error);
  // Header 44, one record 4 + 2 + 8: the data starts at 58 and covers offset 100.
  ASSERT_EQ(bytes.size(), 58u + 200u);
  EXPECT_EQ(bytes[100], 0x11 ^ testKey()[4]);
  EXPECT_EQ(bytes[12], testKey()[0] ^ 0x6E);  // the stored key is masked
  writeBytes(dir.path() / "a.pac", bytes);
  PackArchive archive;
  ASSERT_EQ(archive.open((dir.path() / "a.pac").c_str()), 0);
  PackCursor cursor;
  ASSERT_EQ(findEntry(archive, &cursor, "a"), 0);
  // Pieces of 7 begin at key positions other than 0, which checks that reads descramble by offset
  // and not by piece.
  EXPECT_EQ(readWhole(&archive, cursor, 7), data);
}

// The flag sits at offset 8. Bytes 12 to 43 are set to a key that unmasks to 1 through 32, which
// would change the data if it were applied. With flags 0, 2 and 0xFFFFFFFF the data must still
// read back unchanged.
TEST(PackArchive, OnlyFlagOneDescrambles) {
  TempDir dir;
  std::vector<std::uint8_t> data = patternBytes(64, 5);
  std::string error;
  std::vector<std::uint8_t> bytes = buildArchive({{"a", data}}, std::nullopt, &error);
  for (int i = 0; i < 32; ++i) bytes[12 + i] = static_cast<std::uint8_t>(0x6E ^ (i + 1));
  for (std::uint32_t flag : {0u, 2u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(flag);
    put32(&bytes, 8, flag);
    writeBytes(dir.path() / "a.pac", bytes);
    PackArchive archive;
    ASSERT_EQ(archive.open((dir.path() / "a.pac").c_str()), 0);
    PackCursor cursor;
    ASSERT_EQ(findEntry(archive, &cursor, "a"), 0);
    EXPECT_EQ(readWhole(&archive, cursor, 64), data);
  }
}

// An archive without entries opens, and every lookup fails, the empty name included.
TEST(PackArchive, EmptyArchiveFindsNothing) {
  TempDir dir;
  std::string error;
  writeBytes(dir.path() / "a.pac", buildArchive({}, std::nullopt, &error));
  PackArchive archive;
  ASSERT_EQ(archive.open((dir.path() / "a.pac").c_str()), 0);
  EXPECT_EQ(archive.count, 0);
  PackCursor cursor;
  EXPECT_EQ(findEntry(archive, &cursor, "a"), kPackNotFound);
  EXPECT_EQ(findEntry(archive, &cursor, ""), kPackNotFound);
}

// Damaged or hostile archives: each is refused and leaves the object empty.
TEST(PackArchive, MalformedArchivesAreRefused) {
  // One entry "ab": record at 44 (length), 48 (name), 51 (size), 55 (offset); data at 59.
  std::string error;
  // The layout is a 44-byte header, then the name length at 44 to 47, "ab" and its zero at 48 to
  // 50, size at 51 to 54 and offset at 55 to 58, then 16 bytes of data from 59 to 74.
  const std::vector<std::uint8_t> valid =
      buildArchive({{"ab", patternBytes(16, 6)}}, testKey(), &error);
  ASSERT_EQ(valid.size(), 59u + 16u);
  auto edited = [&](auto&& edit) {
    std::vector<std::uint8_t> bytes = valid;
    edit(bytes);
    return bytes;
  };
  // Directory fields are scrambled with the key at their file offsets.
  auto putScrambled = [](std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    put32(&bytes, at, value);
    for (std::size_t i = at; i < at + 4; ++i) bytes[i] ^= testKey()[i % 32];
  };
  const char* notPack = "not an archive (no \"PACK\" header)";
  const char* cutHeader = "the header is cut short";
  const char* badDirectory = "the directory is cut short or malformed";
  const char* tooMany = "more entries than the file can hold";
  const char* noRoom = "too many entries to hold the directory";
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::int32_t result;
    const char* reason;
  };
  // Cutting the file at 49 leaves too few directory bytes for one entry, so the count check
  // refuses it before any record is read. The counts 16025997 and 16025998 sit on either side of
  // the allocation limit: the first fails against the file size, the second fails to allocate. The
  // name's zero is at offset 50, and XOR with 'z' makes it nonzero whatever the key.
  const Case cases[] = {
      {"empty file", {}, kPackNotArchive, notPack},
      {"wrong magic", edited([](auto& b) { b[3] = 'X'; }), kPackNotArchive, notPack},
      {"header cut in the count", edited([](auto& b) { b.resize(6); }), kPackNotArchive, cutHeader},
      {"header cut in the key", edited([](auto& b) { b.resize(43); }), kPackNotArchive, cutHeader},
      {"directory cut in the name", edited([](auto& b) { b.resize(49); }), kPackNotArchive,
       tooMany},
      {"directory cut in the offset", edited([](auto& b) { b.resize(57); }), kPackNotArchive,
       badDirectory},
      {"count beyond the file", edited([](auto& b) { put32(&b, 4, 1000); }), kPackNotArchive,
       tooMany},
      {"largest count that fits 32 bits", edited([](auto& b) { put32(&b, 4, 16025997); }),
       kPackNotArchive, tooMany},
      {"count too large to allocate", edited([](auto& b) { put32(&b, 4, 16025998); }),
       kPackNoMemory, noRoom},
      {"negative count", edited([](auto& b) { put32(&b, 4, 0xFFFFFFFF); }), kPackNoMemory, noRoom},
      {"name length 0", edited([&](auto& b) { putScrambled(b, 44, 0); }), kPackNotArchive,
       badDirectory},
      {"name length 261", edited([&](auto& b) { putScrambled(b, 44, 261); }), kPackNotArchive,
       badDirectory},
      {"name length past the file", edited([&](auto& b) { putScrambled(b, 44, 200); }),
       kPackNotArchive, badDirectory},
      {"name without its zero", edited([](auto& b) { b[50] ^= 'z'; }), kPackNotArchive,
       badDirectory},
  };
  TempDir dir;
  auto path = dir.path() / "bad.pac";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(path, c.bytes);
    PackArchive archive;
    const char* reason = nullptr;
    EXPECT_EQ(archive.open(path.c_str(), &reason), c.result);
    EXPECT_STREQ(reason, c.reason);
    // Every refusal leaves no directory and a count of 0.
    EXPECT_EQ(archive.directory, nullptr);
    EXPECT_EQ(archive.count, 0);
    // Only the allocation failure leaves the file for close to release.
    EXPECT_EQ(archive.file != nullptr, c.result == kPackNoMemory);
    // close must release the file kept after an allocation failure, and is called after every
    // other refusal too.
    archive.close();
    EXPECT_EQ(archive.file, nullptr);
  }
  PackArchive archive;
  // The reason starts as "", so the check below shows that open writes nullptr for a missing file.
  const char* reason = "";
  EXPECT_EQ(archive.open((dir.path() / "missing.pac").c_str(), &reason), kPackNotFound);
  EXPECT_EQ(reason, nullptr);  // nothing there: nothing to explain
  // A directory where the file should be is reported like a missing file, but with a reason.
  EXPECT_EQ(archive.open(dir.path().c_str(), &reason), kPackNotFound);
  EXPECT_STREQ(reason, "not a regular file");
}

// The directory still says 100 bytes after 40 are cut from the end. Reading stops at the file's
// end after the first 60, descrambled, and without an error.
TEST(PackArchive, EntryPastTheEndOfACutArchiveReadsShort) {
  TempDir dir;
  std::string error;
  std::vector<std::uint8_t> bytes = buildArchive({{"a", patternBytes(100, 7)}}, testKey(), &error);
  bytes.resize(bytes.size() - 40);
  writeBytes(dir.path() / "a.pac", bytes);
  PackArchive archive;
  ASSERT_EQ(archive.open((dir.path() / "a.pac").c_str()), 0);
  PackCursor cursor;
  ASSERT_EQ(findEntry(archive, &cursor, "a"), 0);
  std::vector<std::uint8_t> got = readWhole(&archive, cursor, 1000);
  std::vector<std::uint8_t> expected = patternBytes(60, 7);
  EXPECT_EQ(got, expected);
}

TEST(PackArchive, ReadWithoutAFileFails) {
  PackArchive archive;
  PackCursor cursor = {0, 0, 10, 0};
  std::uint8_t bytes[10];
  // With no file, readEntry fails with 0xFFFFFFFF, while the source's read callback returns 0
  // elements.
  EXPECT_EQ(readEntry(&archive, &cursor, bytes, 10), 0xFFFFFFFFu);
  PackSource source;
  source.kind = kPackSourceEntry;
  source.archive = &archive;
  source.cursor = cursor;
  EXPECT_EQ(PackSourceCallbacks.read(bytes, 1, 10, &source), 0u);
}

// One 100-byte entry "e", scrambled, and a source that reads it through the archive's cursor.
class PackSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    writeBytes(dir_.path() / "a.pac",
               buildArchive({{"e", patternBytes(100, 8)}}, testKey(), &error));
    ASSERT_EQ(archive_.open((dir_.path() / "a.pac").c_str()), 0);
    source_.kind = kPackSourceEntry;
    source_.archive = &archive_;
    ASSERT_EQ(findEntry(archive_, &source_.cursor, "e"), 0);
  }
  TempDir dir_;
  PackArchive archive_;
  PackSource source_;
};

TEST_F(PackSourceTest, SeekClampsToTheEntry) {
  struct Case {
    std::uint32_t from;
    std::int64_t offset;
    std::int32_t origin;
    std::int32_t result;
    std::int32_t position;
  };
  // Origin 2 counts back from the end, so 30 lands at 70. Targets beyond either end clamp to 0 or
  // 100, and only the low 32 bits of the offset count. Going back 10 from 5 lands at 100. Origins
  // 3 and -1 fail and leave the position at 40.
  const Case cases[] = {
      {40, 0, 2, 0, 100},  {40, 30, 2, 0, 70},   {40, 500, 2, 0, 0},
      {40, 10, 0, 0, 10},  {40, 500, 0, 0, 100}, {40, (std::int64_t{1} << 32) + 10, 0, 0, 10},
      {40, 25, 1, 0, 65},  {40, -10, 1, 0, 30},  {5, -10, 1, 0, 100},  // before the start
      {40, 80, 1, 0, 100}, {40, 5, 3, -1, 40},   {40, 5, -1, -1, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " " << c.offset << " " << c.origin);
    source_.cursor.position = c.from;
    EXPECT_EQ(PackSourceCallbacks.seek(&source_, c.offset, c.origin), c.result);
    EXPECT_EQ(PackSourceCallbacks.tell(&source_), c.position);
  }
}

TEST_F(PackSourceTest, ReadCountsBytesAndFollowsSeeks) {
  std::uint8_t bytes[12];
  // For an entry the count is in bytes: 4 * 3 gives 12. From 90 only 10 bytes remain, and the call
  // returns 10 rather than 2 elements.
  EXPECT_EQ(PackSourceCallbacks.read(bytes, 4, 3, &source_), 12u);
  ASSERT_EQ(PackSourceCallbacks.seek(&source_, 90, 0), 0);
  EXPECT_EQ(PackSourceCallbacks.read(bytes, 4, 3, &source_), 10u);
  EXPECT_EQ(0, std::memcmp(bytes, patternBytes(100, 8).data() + 90, 10));
  EXPECT_EQ(PackSourceCallbacks.read(bytes, 1, 12, &source_), 0u);
  // Closing an entry source leaves the archive's shared file open.
  EXPECT_EQ(PackSourceCallbacks.close(&source_), 0);
  EXPECT_EQ(archive_.file != nullptr, true);
}

TEST_F(PackSourceTest, LooseFileAndNullRecords) {
  // A null record reads nothing, tells -1, and closes with success.
  EXPECT_EQ(PackSourceCallbacks.read(nullptr, 1, 4, nullptr), 0u);
  EXPECT_EQ(PackSourceCallbacks.tell(nullptr), -1);
  EXPECT_EQ(PackSourceCallbacks.close(nullptr), 0);

  writeBytes(dir_.path() / "loose", patternBytes(20, 9));
  // The owning callbacks free the record on close, so it must come from new.
  auto* loose = new PackSource;
  loose->file = std::fopen((dir_.path() / "loose").c_str(), "rb");
  ASSERT_NE(loose->file, nullptr);
  std::uint8_t bytes[20];
  // This is 40 bytes asked of a 20-byte file, so 10 whole elements.
  EXPECT_EQ(OwningPackSourceCallbacks.read(bytes, 2, 20, loose), 10u);  // elements
  EXPECT_EQ(OwningPackSourceCallbacks.tell(loose), 20);
  EXPECT_EQ(OwningPackSourceCallbacks.seek(loose, 4, 0), 0);
  EXPECT_EQ(OwningPackSourceCallbacks.tell(loose), 4);
  // Closes the file and frees the record (the leak checker would see either missing).
  EXPECT_EQ(OwningPackSourceCallbacks.close(loose), 0);

  PackSource empty;
  // A default record, with neither file nor archive, reads nothing and fails both seek and tell.
  EXPECT_EQ(PackSourceCallbacks.read(bytes, 1, 4, &empty), 0u);
  EXPECT_EQ(PackSourceCallbacks.seek(&empty, 0, 0), -1);
  EXPECT_EQ(PackSourceCallbacks.tell(&empty), -1);
}

class MountTest : public ::testing::Test {
 protected:
  // The mount is global, so each test unmounts in TearDown to keep it from reaching later tests.
  void TearDown() override { unmountArchive(); }
  TempDir dir_;
};

TEST_F(MountTest, MissingOrInvalidArchiveMountsNothingButTurnsMessagesOn) {
  WorkingDirectory inDir(dir_.path());
  // Only compared with openFailureOwner(); no window is made from it.
  auto owner = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));
  // Both the missing file and a 4-byte "NOPE" file return 0 and mount nothing, yet turn the
  // open-failure messages on with this owner until the unmount below.
  for (bool present : {false, true}) {
    SCOPED_TRACE(present);
    if (present) writeBytes("DataC.pac", {'N', 'O', 'P', 'E'});
    testing::internal::CaptureStderr();
    EXPECT_EQ(mountArchive(owner), 0);
    // A missing archive is no fault; one that is there but refused is named.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              present ? "DataC.pac: refused: not an archive (no \"PACK\" header)\n" : "");
    EXPECT_EQ(mountedArchive(), nullptr);
    EXPECT_TRUE(openFailureMessagesOn());
    EXPECT_EQ(openFailureOwner(), owner);
    PackCursor cursor;
    EXPECT_EQ(findEntry(&cursor, "BGM.wav"), kPackNotFound);
    unmountArchive();
    EXPECT_FALSE(openFailureMessagesOn());
    EXPECT_EQ(openFailureOwner(), nullptr);
  }
}

TEST_F(MountTest, FifoInPlaceOfTheArchiveIsPassedOverWithoutWaitingForAWriter) {
  WorkingDirectory inDir(dir_.path());
  // A FIFO would block an open for reading until a writer came. The helper checks that
  // mountArchive returns without one.
  ASSERT_TRUE(tolvanne::test::makeFifo(dir_.path() / "DataC.pac"));
  std::string messages;
  EXPECT_TRUE(tolvanne::test::returnsWithoutAWriter(dir_.path() / "DataC.pac", [&] {
    testing::internal::CaptureStderr();
    mountArchive(nullptr);
    messages = testing::internal::GetCapturedStderr();
  }));
  EXPECT_EQ(mountedArchive(), nullptr);
  EXPECT_EQ(messages, "DataC.pac: refused: not a regular file\n");
}

TEST_F(MountTest, MountedArchiveServesLookupsUntilUnmounted) {
  WorkingDirectory inDir(dir_.path());
  writeBytes("DataC.pac", sampleArchive(testKey()));
  EXPECT_EQ(mountArchive(nullptr), 0);
  ASSERT_NE(mountedArchive(), nullptr);
  PackCursor cursor;
  ASSERT_EQ(findEntry(&cursor, "bgm.WAV"), 0);
  EXPECT_EQ(readWhole(mountedArchive(), cursor, 4096), sampleInputs()[1].data);
  // Mounting again replaces the archive.
  EXPECT_EQ(mountArchive(nullptr), 0);
  ASSERT_NE(mountedArchive(), nullptr);
  unmountArchive();
  EXPECT_EQ(mountedArchive(), nullptr);
  // After an unmount, lookups fail. A second unmount, here and in TearDown, must do no harm.
  EXPECT_EQ(findEntry(&cursor, "bgm.WAV"), kPackNotFound);
  unmountArchive();
}

TEST_F(MountTest, OpenFailureBoxAppearsOnlyWhileMounted) {
  WorkingDirectory inDir(dir_.path());
  testing::internal::CaptureStderr();
  reportOpenFailure("Chip.bmp");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  mountArchive(nullptr);
  testing::internal::CaptureStderr();
  reportOpenFailure("Chip.bmp");
  // The message appears only between mountArchive and unmountArchive.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error!!: ファイルのオープンに失敗しました \"Chip.bmp\"\n");

  unmountArchive();
  testing::internal::CaptureStderr();
  reportOpenFailure("Chip.bmp");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PackWriter, RefusesNamesLookupsCouldNotFind) {
  struct Case {
    std::vector<PackInput> inputs;
    const char* what;
  };
  // The writer refuses an empty name, a name of 260 bytes, a zero byte inside a name, and two
  // names that match once case is ignored and a slash reads as a backslash. A name of 259 bytes is
  // accepted.
  const Case cases[] = {
      {{{"", {}}}, "empty name"},
      {{{std::string(260, 'n'), {}}}, "name of 260 bytes"},
      {{{std::string("a\0b", 3), {}}}, "zero byte in a name"},
      {{{"Sub/A", {}}, {"sub\\a", {}}}, "same name twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_TRUE(buildArchive(c.inputs, std::nullopt, &error).empty());
    EXPECT_FALSE(error.empty());
  }
  std::string error;
  EXPECT_FALSE(buildArchive({{std::string(259, 'n'), {}}}, std::nullopt, &error).empty());
}

TEST(PackWriter, ParsesKeysOfExactly64HexDigits) {
  Key key;
  // Exactly 64 hex digits are needed, in either case. The last two digits, "aF", become key[31] =
  // 0xAF.
  EXPECT_TRUE(parsePackKey(std::string(62, '0') + "aF", &key));
  EXPECT_EQ(key[31], 0xAF);
  EXPECT_FALSE(parsePackKey(std::string(63, '0'), &key));
  EXPECT_FALSE(parsePackKey(std::string(65, '0'), &key));
  // 63 digits, 65 digits and a non-hex 'g' are all refused.
  EXPECT_FALSE(parsePackKey(std::string(63, '0') + "g", &key));
}

}  // namespace
