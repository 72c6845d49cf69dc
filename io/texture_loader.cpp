#include "io/texture_loader.h"

#include <cstdio>
#include <cstring>

#include "io/open_failure.h"
#include "io/pack_archive.h"
#include "io/pack_source.h"
#include "platform/d3dx9/d3dx9_tex.h"

namespace {

std::int32_t littleEndianInt(const std::uint8_t* bytes) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
      static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
}

}  // namespace

int readRawImageHeader(StreamReader* reader, RawImageHeader* header) {
  std::uint8_t bytes[12];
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
                 void* user) {
  if (!texture) return -1;
  *texture = nullptr;
  StreamReader reader;
  reader.attach(StreamCallbacks{read, nullptr, nullptr, nullptr}, user);
  if (reader.allocateBuffer() != 0) return -1;

  RawImageHeader header;
  if (readRawImageHeader(&reader, &header) != 0) return -1;
  if (header.width <= 0 || header.height <= 0 || !device) return -1;
  std::uint32_t edge = rawImageEdge(header.width, header.height);

  IDirect3DTexture9* created = nullptr;
  if (device->CreateTexture(edge, edge, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &created,
                            nullptr) != D3D_OK) {
    if (created) created->Release();
    return -1;
  }
  D3DLOCKED_RECT locked = {};
  if (created->LockRect(0, &locked, nullptr, 0) != D3D_OK) {
    // Released here rather than left for the next source to overwrite.
    created->Release();
    return -1;
  }
  // Whole texels per row; a pitch too small for a row is refused, not overrun.
  std::uint64_t stride = locked.Pitch > 0 ? static_cast<std::uint64_t>(locked.Pitch) / 4 * 4 : 0;
  std::uint64_t rowBytes = static_cast<std::uint64_t>(header.width) * 4;
  if (!locked.pBits || stride < rowBytes || rowBytes > 0xFFFFFFFFu) {
    created->UnlockRect(0);
    created->Release();
    return -1;
  }
  auto* bits = static_cast<std::uint8_t*>(locked.pBits);
  for (std::int32_t row = 0; row < header.height; ++row) {
    reader.read(bits + row * stride, static_cast<std::uint32_t>(rowBytes));
  }
  created->UnlockRect(0);
  reader.close();
  *texture = created;
  return 0;
}

int loadTexture(IDirect3DDevice9* device, IDirect3DTexture9** texture, const char* fileName) {
  *texture = nullptr;
  std::FILE* file = std::fopen(fileName, "rb");
  if (file) {
    int result = loadRawImage(device, texture, FileSlotCallbacks.read, &file);
    FileSlotCallbacks.close(&file);
    if (result == 0) return 0;
  }

  if (D3DXCreateTextureFromFileExA(device, fileName, 0, 0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                   D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr, nullptr,
                                   texture) == D3D_OK) {
    return 0;
  }
  *texture = nullptr;

  PackCursor cursor;
  if (mountedArchive() && findEntry(&cursor, fileName) == 0) {
    PackSource source;
    source.kind = kPackSourceEntry;
    source.archive = mountedArchive();
    source.cursor = cursor;
    if (loadRawImage(device, texture, PackSourceCallbacks.read, &source) == 0) return 0;
  }

  reportOpenFailure(fileName);
  return -1;
}
