/*
 * Decodes the raw image format into a Direct3D texture and chooses where a texture comes from.
 * loadRawImage wraps a caller's read function in a StreamReader and checks the header. It also
 * checks that the source holds every row, all before it creates and locks the texture, then copies
 * the rows in. loadTexture tries a loose raw file, then D3DX on the same name, then a raw entry in
 * the mounted archive. Each refused source that was present is reported before the next is tried.
 */
#include "io/texture_loader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "io/open_failure.h"
#include "io/pack_archive.h"
#include "io/pack_source.h"
#include "io/regular_file.h"
#include "platform/d3dx9/d3dx9_tex.h"

namespace {

// The 4-byte magic plus the two 32-bit sides.
constexpr std::uint64_t kRawHeaderSize = 12;

// The bytes are combined unsigned and only the result is cast, so a top byte of 0xFF yields a
// negative side.
std::int32_t littleEndianInt(const std::uint8_t* bytes) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
      static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
}

// Records why the image was refused; always -1, for `return refuse(...)`.
[[gnu::format(printf, 2, 3)]] int refuse(RawImageStatus* status, const char* format, ...) {
  if (status) {
    va_list args;
    va_start(args, format);
    // The text is cut to fit message, which always ends in a zero byte.
    std::vsnprintf(status->message, sizeof status->message, format, args);
    va_end(args);
  }
  return -1;
}

// The bytes of a file from its start.
std::uint64_t fileSize(std::FILE* file) {
  struct stat info = {};
  // Measured on the descriptor, so the read position plays no part; a failed fstat counts as 0
  // bytes.
  if (fstat(fileno(file), &info) != 0 || info.st_size < 0) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

// The bytes of an entry from the cursor on, as far as the archive file reaches.
std::uint64_t entryBytesLeft(PackArchive* archive, const PackCursor& cursor) {
  // For example, offset 1000, position 10, size 500 and a 1200-byte archive give start 1010. That
  // leaves 490 bytes in the entry but only 190 in the file, so the result is 190.
  std::uint64_t start = std::uint64_t{cursor.offset} + cursor.position;
  std::uint64_t inFile = archive->file ? fileSize(archive->file) : 0;
  std::uint64_t left = cursor.position < cursor.size ? cursor.size - cursor.position : 0;
  if (start >= inFile) return 0;
  return left < inFile - start ? left : inFile - start;
}

}  // namespace

int readRawImageHeader(StreamReader* reader, RawImageHeader* header) {
  std::uint8_t bytes[12];
  // The magic is checked before the sides are read, so any other content fails after 4 bytes.
  if (reader->read(bytes, 4) != 4 || std::memcmp(bytes, "TEYL", 4) != 0) return -1;
  if (reader->read(bytes + 4, 8) != 8) return -1;
  header->width = littleEndianInt(bytes + 4);
  header->height = littleEndianInt(bytes + 8);
  return 0;
}

std::uint32_t rawImageEdge(std::int32_t width, std::int32_t height) {
  std::int32_t larger = width > height ? width : height;
  std::uint32_t edge = 1;
  while (edge < static_cast<std::uint32_t>(larger)) edge <<= 1;
  return edge;
}

int loadRawImage(IDirect3DDevice9* device, IDirect3DTexture9** texture, StreamReadFn read,
                 void* user, std::uint64_t sourceSize, RawImageStatus* status) {
  // The status is cleared first, so a reused one carries no earlier reason.
  if (status) *status = RawImageStatus{};
  if (!texture) return refuse(status, "no texture pointer");
  *texture = nullptr;
  StreamReader reader;
  // Only read is set, so the reader never seeks the source, and its close leaves the source open,
  // whether called below or from the destructor.
  reader.attach(StreamCallbacks{read, nullptr, nullptr, nullptr}, user);
  if (reader.allocateBuffer() != 0) return refuse(status, "no memory for the read buffer");

  RawImageHeader header;
  if (readRawImageHeader(&reader, &header) != 0) {
    return refuse(status, "not a raw image (no \"TEYL\" header with width and height)");
  }
  if (status) status->rawHeader = true;
  if (header.width <= 0 || header.height <= 0) {
    return refuse(status, "a raw image of %d x %d pixels", header.width, header.height);
  }
  if (!device) return refuse(status, "no device");
  // A texture is made only for rows that the source can fill: a few header bytes must
  // not make the device set aside gigabytes.
  std::uint64_t rowBytes = static_cast<std::uint64_t>(header.width) * 4;
  // For example, 300 x 200 gives 1200-byte rows and 240000 pixel bytes, so the source must hold at
  // least 240012 bytes.
  std::uint64_t pixelBytes = rowBytes * static_cast<std::uint64_t>(header.height);
  std::uint64_t held = sourceSize > kRawHeaderSize ? sourceSize - kRawHeaderSize : 0;
  if (pixelBytes > held) {
    return refuse(status, "%d x %d pixels need %llu bytes of rows, the file holds %llu",
                  header.width, header.height, static_cast<unsigned long long>(pixelBytes),
                  static_cast<unsigned long long>(held));
  }
  std::uint32_t edge = rawImageEdge(header.width, header.height);

  IDirect3DTexture9* created = nullptr;
  HRESULT result =
      device->CreateTexture(edge, edge, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &created, nullptr);
  if (result != D3D_OK) {
    if (created) created->Release();
    if (result == E_OUTOFMEMORY || result == D3DERR_OUTOFVIDEOMEMORY) {
      return refuse(status, "out of memory for a %u x %u texture", edge, edge);
    }
    return refuse(status, "the device refused a %u x %u texture", edge, edge);
  }
  D3DLOCKED_RECT locked = {};
  if (created->LockRect(0, &locked, nullptr, 0) != D3D_OK) {
    // Released here rather than left for the next source to overwrite.
    created->Release();
    return refuse(status, "the %u x %u texture cannot be locked", edge, edge);
  }
  // Whole texels per row; a pitch too small for a row is refused, not overrun.
  std::uint64_t stride = locked.Pitch > 0 ? static_cast<std::uint64_t>(locked.Pitch) / 4 * 4 : 0;
  // The row length must fit in the 32-bit length that read takes.
  if (!locked.pBits || stride < rowBytes || rowBytes > 0xFFFFFFFFu) {
    created->UnlockRect(0);
    created->Release();
    return refuse(status, "the locked %u x %u texture is too small", edge, edge);
  }
  auto* bits = static_cast<std::uint8_t*>(locked.pBits);
  for (std::int32_t row = 0; row < header.height; ++row) {
    // Rows start a stride apart. Texels right of and below the image are not written.
    reader.read(bits + row * stride, static_cast<std::uint32_t>(rowBytes));
  }
  created->UnlockRect(0);
  reader.close();
  *texture = created;
  return 0;
}

int loadTexture(IDirect3DDevice9* device, IDirect3DTexture9** texture, const char* fileName) {
  *texture = nullptr;
  RawImageStatus loose;
  bool looseThere = false;
  std::FILE* file = openRegularFile(fileName);
  // errno is read at once, before another call can change it; null means nothing of that name
  // exists.
  const char* unopened = file ? nullptr : openRefusal(errno);
  if (file) {
    looseThere = true;
    int result =
        loadRawImage(device, texture, FileSlotCallbacks.read, &file, fileSize(file), &loose);
    // The slot close runs whether or not the load succeeded; the texture does not depend on the
    // open file.
    FileSlotCallbacks.close(&file);
    if (result == 0) return 0;
  }

  // D3DX opens the name itself, so it gets its own try even at a name openRegularFile could not
  // open or the raw loader refused.
  if (D3DXCreateTextureFromFileExA(device, fileName, 0, 0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                   D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr, nullptr,
                                   texture) == D3D_OK) {
    return 0;
  }
  *texture = nullptr;
  // A reason is reported only for a loose source: the open's own refusal, the raw loader's reason
  // once a raw header was seen, or else a general text.
  if (unopened) {
    reportRefusedFile(fileName, nullptr, unopened);
  } else if (looseThere && loose.rawHeader) {
    reportRefusedFile(fileName, nullptr, loose.message);
  } else if (looseThere) {
    reportRefusedFile(fileName, nullptr,
                      "neither a raw image (no \"TEYL\" header) nor a picture the image loader "
                      "reads");
  }

  PackCursor cursor;
  if (mountedArchive() && findEntry(&cursor, fileName) == 0) {
    // The PackSource lives on this stack, so the non-owning set is used.
    PackSource source;
    source.kind = kPackSourceEntry;
    source.archive = mountedArchive();
    source.cursor = cursor;
    RawImageStatus entry;
    if (loadRawImage(device, texture, PackSourceCallbacks.read, &source,
                     entryBytesLeft(source.archive, cursor), &entry) == 0) {
      return 0;
    }
    reportRefusedFile(fileName, kArchiveFileName, entry.message);
  }

  // Reached when every source failed, including an archive entry that was found but refused.
  reportOpenFailure(fileName);
  return -1;
}
