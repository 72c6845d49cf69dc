// Raw image textures and the texture sources, on the real device.
#include "io/texture_loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "io/pack_archive.h"
#include "io/pack_writer.h"
#include "platform/d3d9/device_queries.h"
#include "tests/io/io_test_files.h"
#include "tests/support/fifo.h"
#include "tests/support/headless_device.h"
#include "tests/support/temp_dir.h"

namespace {

using tolvanne::test::TempDir;
using tolvanne::test::WorkingDirectory;
using tolvanne::test::writeBytes;

// A distinct opaque colour per texel, so that a misplaced row or column shows.
std::uint32_t texelAt(int x, int y, std::uint32_t seed) {
  // Alpha is 0xFF, the seed starts at bit 20, y takes bits 10 to 19 and x bits 0 to 9, so texel
  // (3, 2) with seed 1 is 0xFF100803. x and y up to 1023 keep to their own fields.
  return 0xFF000000u | (seed << 20) | (static_cast<std::uint32_t>(y) << 10) |
         static_cast<std::uint32_t>(x);
}

// Builds a 12-byte header of the "TEYL" magic, width and height, then rows of 4-byte texels
// written low byte first. rowsWritten stops the rows early, so the header can claim more than the
// bytes hold.
std::vector<std::uint8_t> rawImage(std::int32_t width, std::int32_t height, std::uint32_t seed,
                                   std::size_t rowsWritten = SIZE_MAX) {
  std::vector<std::uint8_t> bytes = {'T', 'E', 'Y', 'L', 0, 0, 0, 0, 0, 0, 0, 0};
  tolvanne::test::put32(&bytes, 4, static_cast<std::uint32_t>(width));
  tolvanne::test::put32(&bytes, 8, static_cast<std::uint32_t>(height));
  for (std::int32_t y = 0; y < height && static_cast<std::size_t>(y) < rowsWritten; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      std::uint32_t texel = texelAt(x, y, seed);
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(texel >> (8 * i)));
    }
  }
  return bytes;
}

struct Memory {
  const std::vector<std::uint8_t>* bytes;
  std::size_t position;
};

// Serves bytes from the stored position and reports whole elements, like a file read that comes
// back short only at the end.
std::uint32_t readMemory(void* destination, std::uint32_t size, std::uint32_t count, void* user) {
  auto* memory = static_cast<Memory*>(user);
  std::size_t length =
      std::min<std::size_t>(std::size_t{size} * count, memory->bytes->size() - memory->position);
  if (length > 0) std::memcpy(destination, memory->bytes->data() + memory->position, length);
  memory->position += length;
  return static_cast<std::uint32_t>(length / size);
}

// Level 0 as rows of texels, read back through LockRect.
std::vector<std::vector<std::uint32_t>> levelTexels(IDirect3DTexture9* texture) {
  D3DSURFACE_DESC desc = {};
  EXPECT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
  D3DLOCKED_RECT locked = {};
  EXPECT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  std::vector<std::vector<std::uint32_t>> rows(desc.Height, std::vector<std::uint32_t>(desc.Width));
  for (UINT y = 0; y < desc.Height; ++y) {
    std::memcpy(rows[y].data(), static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch,
                desc.Width * 4);
  }
  texture->UnlockRect(0);
  return rows;
}

// Also checks that the texture is square, A8R8G8B8 and managed, then returns its side.
UINT edgeOf(IDirect3DTexture9* texture) {
  D3DSURFACE_DESC desc = {};
  texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, desc.Height);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
  return desc.Width;
}

// Compares only the first rowsWritten rows and width columns, so the padding around the image is
// not checked; height goes unused.
void expectImageInTopLeft(IDirect3DTexture9* texture, int width, int height, std::uint32_t seed,
                          int rowsWritten) {
  auto rows = levelTexels(texture);
  for (int y = 0; y < rowsWritten; ++y) {
    for (int x = 0; x < width; ++x) {
      ASSERT_EQ(rows[y][x], texelAt(x, y, seed)) << x << "," << y;
    }
  }
  (void)height;
}

class RawImageTest : public tolvanne::test::HeadlessDeviceTest {
 protected:
  // Unmounting after each test keeps an archive mounted by one test from serving the next.
  void TearDown() override { unmountArchive(); }

  int loadFromMemory(const std::vector<std::uint8_t>& bytes, IDirect3DTexture9** texture) {
    Memory memory = {&bytes, 0};
    // The source size passed is the whole byte count, header included.
    return loadRawImage(device(), texture, readMemory, &memory, bytes.size());
  }

  TempDir dir_;
};

TEST(RawImageEdge, SmallestPowerOfTwoOfTheLargerSide) {
  struct Case {
    std::int32_t width, height;
    std::uint32_t edge;
  };
  const Case cases[] = {{1, 1, 1},          {2, 1, 2},       {256, 100, 256},
                        {257, 100, 512},    {300, 200, 512}, {100, 300, 512},
                        {1024, 1024, 1024}, {1, 1025, 2048}, {0x7FFFFFFF, 1, 0x80000000u}};
  // The edge is the smallest power of two at least as large as the larger side. 257 x 100 gives
  // 512 and 1 x 1025 gives 2048, while 0x7FFFFFFF still fits as 2^31 in the unsigned result.
  for (const Case& c : cases) EXPECT_EQ(rawImageEdge(c.width, c.height), c.edge) << c.width;
}

TEST_F(RawImageTest, ImageSitsTexelExactInTheTopLeftCorner) {
  struct Case {
    int width, height;
    UINT edge;
  };
  // 3 x 5 lands in an 8 x 8 texture.
  const Case cases[] = {{300, 200, 512}, {1, 1, 1}, {3, 5, 8}, {256, 100, 256}, {64, 64, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(loadFromMemory(rawImage(c.width, c.height, 1), &texture), 0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(edgeOf(texture), c.edge);
    expectImageInTopLeft(texture, c.width, c.height, 1, c.height);
    texture->Release();
  }
}

TEST_F(RawImageTest, LargeImageGetsAFullMipChainAndItsEdge) {
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(loadFromMemory(rawImage(1024, 1024, 2), &texture), 0);
  EXPECT_EQ(edgeOf(texture), 1024u);
  // 1024 halves ten times down to 1, so the chain holds 11 levels.
  EXPECT_EQ(texture->GetLevelCount(), 11u);
  expectImageInTopLeft(texture, 1024, 1024, 2, 1024);
  texture->Release();
}

TEST_F(RawImageTest, RowsTheSourceDoesNotHoldAreRefusedBeforeAnyTextureIsMade) {
  // A 12-byte header must not make the device set aside gigabytes; a file cut short
  // inside its rows is refused as well.
  std::vector<std::uint8_t> halfRow = rawImage(4, 3, 3, 1);
  halfRow.resize(halfRow.size() + 8, 0x55);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  // Rows cost width times height times 4 bytes. 16384 * 16384 * 4 = 1073741824 with no rows
  // present, 4096 * 4096 * 4 = 67108864 against one 16384-byte row, and 4 * 3 * 4 = 48 against one
  // 16-byte row plus 8 more bytes.
  const Case cases[] = {
      {"header alone, 16384 x 16384", rawImage(16384, 16384, 1, 0),
       "16384 x 16384 pixels need 1073741824 bytes of rows, the file holds 0"},
      {"one row of 4096 x 4096", rawImage(4096, 4096, 1, 1),
       "4096 x 4096 pixels need 67108864 bytes of rows, the file holds 16384"},
      {"cut inside the second row", halfRow,
       "4 x 3 pixels need 48 bytes of rows, the file holds 24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The device's call total must not move, so the size check has to come before any texture is
    // created.
    const std::uint64_t callsBefore = tolvanne::d3d9::apiCallCounts(device()).total;
    // A non-null sentinel, so the test sees the refusal clear it to nullptr.
    auto* texture = reinterpret_cast<IDirect3DTexture9*>(0x1);
    Memory memory = {&c.bytes, 0};
    RawImageStatus status;
    EXPECT_EQ(loadRawImage(device(), &texture, readMemory, &memory, c.bytes.size(), &status), -1);
    EXPECT_EQ(texture, nullptr);
    EXPECT_STREQ(status.message, c.message);
    EXPECT_EQ(tolvanne::d3d9::apiCallCounts(device()).total, callsBefore) << "the device was used";
  }
}

TEST_F(RawImageTest, SourceSizeCountsTheHeader) {
  // Exactly the rows: loaded. One byte less: refused.
  std::vector<std::uint8_t> bytes = rawImage(3, 2, 8);
  IDirect3DTexture9* texture = nullptr;
  Memory memory = {&bytes, 0};
  // 3 x 2 takes 12 + 24 = 36 bytes; passing 35 as the size below is refused even though all the
  // bytes are readable.
  ASSERT_EQ(loadRawImage(device(), &texture, readMemory, &memory, bytes.size()), 0);
  expectImageInTopLeft(texture, 3, 2, 8, 2);
  texture->Release();
  // The position must be reset, or the second load would start past the header.
  memory = {&bytes, 0};
  EXPECT_EQ(loadRawImage(device(), &texture, readMemory, &memory, bytes.size() - 1), -1);
  EXPECT_EQ(texture, nullptr);
}

TEST_F(RawImageTest, RefusedImagesCreateNothing) {
  std::vector<std::uint8_t> notRaw = rawImage(2, 2, 4);
  notRaw[0] = 'B';
  std::vector<std::uint8_t> cutHeader = rawImage(2, 2, 4);
  cutHeader.resize(10);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  // Each case must return -1 and clear the sentinel. The cases are a header with another magic, a
  // header under 12 bytes, an empty source, a zero or negative side, width 100000 whose 131072
  // edge is above the device's limit with its rows present, and INT32_MAX width with no rows.
  const Case cases[] = {
      {"wrong magic", notRaw},
      {"header cut short", cutHeader},
      {"empty", {}},
      {"width 0", rawImage(0, 4, 4)},
      {"height 0", rawImage(4, 0, 4)},
      {"negative width", rawImage(-4, 4, 4)},
      {"negative height", rawImage(4, INT32_MIN, 4)},
      {"edge above the device's maximum, rows there", rawImage(100000, 1, 4)},
      {"largest width", rawImage(INT32_MAX, 1, 4, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* texture = reinterpret_cast<IDirect3DTexture9*>(0x1);
    EXPECT_EQ(loadFromMemory(c.bytes, &texture), -1);
    EXPECT_EQ(texture, nullptr);
  }
}

// The sources in their order: loose raw image, image file, archive entry, then the box.
class TextureSourcesTest : public RawImageTest {
 protected:
  // Writes DataC.pac into the temporary directory and mounts it with a null argument; each test
  // that calls this has already made that directory the working directory.
  void mountWith(const std::vector<PackInput>& entries) {
    std::string error;
    writeBytes(dir_.path() / "DataC.pac", buildArchive(entries, testKey(), &error));
    mountArchive(nullptr);
    ASSERT_NE(mountedArchive(), nullptr);
  }
  static std::array<std::uint8_t, 32> testKey() {
    std::array<std::uint8_t, 32> key;
    // 13 is odd, so i * 13 + 5 gives 32 distinct bytes, from 5 at i = 0 to 152 at i = 31 after
    // wrapping.
    for (int i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(i * 13 + 5);
    return key;
  }
  // 2 x 1 24-bit BMP: blue, then red.
  static std::vector<std::uint8_t> bitmap() {
    std::vector<std::uint8_t> bmp = {'B', 'M', 62, 0, 0, 0, 0,    0, 0, 0, 54, 0,    0,  0, 40, 0,
                                     0,   0,   2,  0, 0, 0, 1,    0, 0, 0, 1,  0,    24, 0, 0,  0,
                                     0,   0,   8,  0, 0, 0, 0,    0, 0, 0, 0,  0,    0,  0, 0,  0,
                                     0,   0,   0,  0, 0, 0, 0xFF, 0, 0, 0, 0,  0xFF, 0,  0};
    return bmp;
  }
};

TEST_F(TextureSourcesTest, LooseRawImageComesFirst) {
  WorkingDirectory inDir(dir_.path());
  writeBytes("BG.bmp", rawImage(3, 2, 5));
  mountWith({{"BG.bmp", rawImage(5, 5, 6)}});
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(loadTexture(device(), &texture, "BG.bmp"), 0);
  // Edge 4 shows the loose 3 x 2 image was used; the archive's 5 x 5 entry would have given 8.
  EXPECT_EQ(edgeOf(texture), 4u);
  expectImageInTopLeft(texture, 3, 2, 5, 2);
  texture->Release();
}

TEST_F(TextureSourcesTest, LooseImageFileComesSecond) {
  WorkingDirectory inDir(dir_.path());
  writeBytes("BG.bmp", bitmap());
  mountWith({{"BG.bmp", rawImage(5, 5, 6)}});
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(loadTexture(device(), &texture, "BG.bmp"), 0);
  auto rows = levelTexels(texture);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].size(), 2u);
  // The BMP keeps its 2 x 1 size, since both sides are already powers of two, with blue as
  // 0xFF0000FF and red as 0xFFFF0000.
  EXPECT_EQ(rows[0][0], 0xFF0000FFu);
  EXPECT_EQ(rows[0][1], 0xFFFF0000u);
  texture->Release();
}

TEST_F(TextureSourcesTest, ArchiveEntryComesWhenNoLooseFileLoads) {
  WorkingDirectory inDir(dir_.path());
  mountWith({{"BG.bmp", rawImage(5, 5, 6)}, {"Chip.bmp", rawImage(9, 2, 7)}});
  // A loose raw image whose texture the device refuses, and no loose Chip.bmp at all.
  writeBytes("BG.bmp", rawImage(100000, 1, 5));
  IDirect3DTexture9* texture = nullptr;
  // The loose BG.bmp has width 100000, so its texture is refused and the archive's 5 x 5 entry
  // loads instead, with edge 8.
  ASSERT_EQ(loadTexture(device(), &texture, "BG.bmp"), 0);
  EXPECT_EQ(edgeOf(texture), 8u);
  expectImageInTopLeft(texture, 5, 5, 6, 5);
  texture->Release();
  // chip.BMP finds the entry stored as Chip.bmp, so archive lookup ignores case; 9 x 2 gives edge
  // 16.
  ASSERT_EQ(loadTexture(device(), &texture, "chip.BMP"), 0);
  EXPECT_EQ(edgeOf(texture), 16u);
  expectImageInTopLeft(texture, 9, 2, 7, 2);
  texture->Release();
}

TEST_F(TextureSourcesTest, FileFoundNowhereShowsTheBoxWhileMounted) {
  WorkingDirectory inDir(dir_.path());
  // The archive's BG.bmp is not a raw image, so both names end in the open-failure line: one found
  // nowhere, one refused.
  mountWith({{"BG.bmp", {'n', 'o', 't', ' ', 'r', 'a', 'w'}}});
  IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(0x1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(loadTexture(device(), &texture, "Chip.bmp"), -1);
  EXPECT_EQ(loadTexture(device(), &texture, "BG.bmp"), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(texture, nullptr);
  EXPECT_NE(err.find("Error!!: ファイルのオープンに失敗しました \"Chip.bmp\"\n"),
            std::string::npos);
  EXPECT_NE(err.find("Error!!: ファイルのオープンに失敗しました \"BG.bmp\"\n"), std::string::npos);

  // With no archive mounted, the same miss prints no Error!! line at all.
  unmountArchive();
  testing::internal::CaptureStderr();
  EXPECT_EQ(loadTexture(device(), &texture, "Chip.bmp"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("Error!!"), std::string::npos);
}

TEST_F(TextureSourcesTest, RefusedSourcesAreNamedWithTheirReasonBeforeTheBox) {
  WorkingDirectory inDir(dir_.path());
  mountWith({{"BG.bmp", {'n', 'o', 't', ' ', 'r', 'a', 'w'}}});
  writeBytes("BG.bmp", rawImage(16384, 16384, 1, 0));
  writeBytes("Chip.bmp", {'h', 'e', 'l', 'l', 'o'});
  IDirect3DTexture9* texture = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(loadTexture(device(), &texture, "BG.bmp"), -1);
  EXPECT_EQ(loadTexture(device(), &texture, "Chip.bmp"), -1);
  // Each refused source gets a line with its reason, the archive one tagged "in DataC.pac", before
  // the open-failure line. Chip.bmp has no archive entry, so only its loose refusal comes before
  // that line.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "BG.bmp: refused: 16384 x 16384 pixels need 1073741824 bytes of rows, the file "
            "holds 0\n"
            "BG.bmp in DataC.pac: refused: not a raw image (no \"TEYL\" header with width and "
            "height)\n"
            "Error!!: ファイルのオープンに失敗しました \"BG.bmp\"\n"
            "Chip.bmp: refused: neither a raw image (no \"TEYL\" header) nor a picture the image "
            "loader reads\n"
            "Error!!: ファイルのオープンに失敗しました \"Chip.bmp\"\n");
  EXPECT_EQ(texture, nullptr);
}

TEST_F(TextureSourcesTest, LooseFifoIsPassedOverWithoutWaitingForAWriter) {
  WorkingDirectory inDir(dir_.path());
  mountWith({{"BG.bmp", rawImage(5, 5, 6)}});
  ASSERT_TRUE(tolvanne::test::makeFifo(dir_.path() / "BG.bmp"));
  IDirect3DTexture9* texture = nullptr;
  int result = -2;
  std::string messages;
  // A FIFO opened for reading would wait for a writer; the loose source is refused as not a
  // regular file, and the archive entry loads instead.
  EXPECT_TRUE(tolvanne::test::returnsWithoutAWriter(dir_.path() / "BG.bmp", [&] {
    testing::internal::CaptureStderr();
    result = loadTexture(device(), &texture, "BG.bmp");
    messages = testing::internal::GetCapturedStderr();
  }));
  ASSERT_EQ(result, 0) << messages;
  expectImageInTopLeft(texture, 5, 5, 6, 5);
  texture->Release();
  EXPECT_EQ(messages, "BG.bmp: refused: not a regular file\n");
}

}  // namespace
