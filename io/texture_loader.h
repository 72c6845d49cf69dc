// Textures from loose image files or archive entries, and the raw image format:
// "TEYL", width (i32), height (i32), then height rows of width A8R8G8B8 pixels
// (bytes blue, green, red, alpha), top row first. The texture is square, its edge the
// smallest power of two not below the larger side, with the image in its top-left
// corner.
#pragma once

#include <cstdint>

#include "io/stream_reader.h"
#include "platform/d3d9/d3d9.h"

// Loads `fileName` into `*texture`: a loose raw image, then any image file D3DX reads,
// then a raw image in the mounted archive. 0 on success; -1 (texture null) after
// reportOpenFailure when every source failed. A loose file or archive entry that is
// there but refused is named with the reason by reportRefusedFile.
int loadTexture(IDirect3DDevice9* device, IDirect3DTexture9** texture, const char* fileName);

// Why loadRawImage refused an image: one line, without a newline.
struct RawImageStatus {
  bool rawHeader = false;  // the source starts with a whole raw image header
  char message[160] = {};
};

// Makes a texture from the raw image that `read` delivers from `user`, which is neither
// sought nor closed here; `sourceSize` is the number of bytes the source holds from
// where it stands, header included. 0, or -1 with `*texture` null and the reason in
// `status`: not a raw image, header cut short, width or height not positive, pixel rows
// that the source does not hold in full (refused before any texture is made), or the
// device refused the texture (out of memory among others).
int loadRawImage(IDirect3DDevice9* device, IDirect3DTexture9** texture, StreamReadFn read,
                 void* user, std::uint64_t sourceSize, RawImageStatus* status = nullptr);

struct RawImageHeader {
  std::int32_t width;
  std::int32_t height;
};

// Reads the magic and the two sides: 0, or -1 when it is not a raw image header.
int readRawImageHeader(StreamReader* reader, RawImageHeader* header);

// The texture edge for sides up to 2^31 - 1: the smallest power of two >= the larger.
std::uint32_t rawImageEdge(std::int32_t width, std::int32_t height);
