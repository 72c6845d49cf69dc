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
// reportOpenFailure when every source failed.
int loadTexture(IDirect3DDevice9* device, IDirect3DTexture9** texture, const char* fileName);

// Makes a texture from the raw image that `read` delivers from `user`, which is neither
// sought nor closed here. 0, or -1 with `*texture` null: not a raw image, header cut
// short, width or height not positive, or the device refused the texture. Rows missing
// at the end of a short file are left unwritten.
int loadRawImage(IDirect3DDevice9* device, IDirect3DTexture9** texture, StreamReadFn read,
                 void* user);

struct RawImageHeader {
  std::int32_t width;
  std::int32_t height;
};

// Reads the magic and the two sides: 0, or -1 when it is not a raw image header.
int readRawImageHeader(StreamReader* reader, RawImageHeader* header);

// The texture edge for sides up to 2^31 - 1: the smallest power of two >= the larger.
std::uint32_t rawImageEdge(std::int32_t width, std::int32_t height);
