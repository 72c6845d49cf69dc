// D3DXCreateTextureFromFileExA over stb_image.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "platform/d3dx9/d3dx9_tex.h"

// Larger than any device's texture edge, so that a hostile header cannot make the
// decoder allocate gigabytes for a texture that would be refused anyway.
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace {

// Deleters for unique_ptr, so the file is closed and the decoded pixels are freed on every early
// return.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
struct PixelsFree {
  void operator()(void* pixels) const { stbi_image_free(pixels); }
};

// The file for reading when it is a regular file. Anything else (a FIFO would block the
// open until a writer comes, a directory or device is no picture) counts as unreadable.
std::FILE* openRegularFile(const char* name) {
  // O_CLOEXEC keeps the descriptor out of child processes, and O_NOCTTY keeps a terminal from
  // becoming the controlling one.
  int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info = {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  // Once the file is known to be regular, nonblocking mode is cleared so stdio reads wait
  // normally; if F_GETFL fails the flags are left as they are.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "rb");
  // On success the FILE owns fd and fclose closes it; on failure the descriptor is closed here.
  if (!file) ::close(fd);
  return file;
}

// Only srcInfo uses this result, because stb_image detects the format itself; the rewind lets
// decoding start at byte 0, and anything unrecognised is reported as TGA.
D3DXIMAGE_FILEFORMAT fileFormatOf(std::FILE* file) {
  unsigned char head[11] = {};
  std::size_t got = std::fread(head, 1, sizeof head, file);
  std::rewind(file);
  if (got >= 2 && head[0] == 'B' && head[1] == 'M') return D3DXIFF_BMP;
  if (got >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) return D3DXIFF_PNG;
  if (got >= 2 && head[0] == 0xFF && head[1] == 0xD8) return D3DXIFF_JPG;
  if (got >= 2 && head[0] == '#' && head[1] == '?') return D3DXIFF_HDR;
  if (got >= 2 && head[0] == 'P' && (head[1] == '5' || head[1] == '6')) return D3DXIFF_PPM;
  return D3DXIFF_TGA;
}

// 0 or D3DX_DEFAULT rounds the image side up to a power of two (300 gives 512, 256 stays 256). Any
// other explicit value is used as given, even one smaller than the image.
UINT textureSide(UINT requested, int imageSide) {
  auto side = static_cast<UINT>(imageSide);
  if (requested == 0 || requested == D3DX_DEFAULT) {
    UINT edge = 1;
    while (edge < side) edge <<= 1;
    return edge;
  }
  if (requested == D3DX_DEFAULT_NONPOW2 || requested == D3DX_FROM_FILE) return side;
  return requested;
}

// NaN and values of 0 or less give 0, values of 1 or more give 255, and others round to nearest:
// 0.5 gives 128.
unsigned char toByte(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return 255;
  return static_cast<unsigned char>(value * 255.0f + 0.5f);
}

using Pixels = std::unique_ptr<unsigned char, PixelsFree>;

// The image as RGBA bytes, null when it cannot be decoded. HDR values are clamped
// linearly into 0..1 and packed in place: byte i never lands on a float not yet read.
Pixels decode(std::FILE* file, int* width, int* height, int* channels) {
  if (!stbi_is_hdr_from_file(file))
    return Pixels(stbi_load_from_file(file, width, height, channels, 4));
  float* values = stbi_loadf_from_file(file, width, height, channels, 4);
  if (!values) return nullptr;
  auto* bytes = reinterpret_cast<unsigned char*>(values);
  // Four values per pixel, because four channels are requested whatever the file holds.
  std::size_t count = static_cast<std::size_t>(*width) * static_cast<std::size_t>(*height) * 4;
  for (std::size_t i = 0; i < count; ++i) bytes[i] = toByte(values[i]);
  return Pixels(bytes);
}

// A refused call says why on standard error, once per reason.
HRESULT refuse(const char* why) {
  // Keyed by the reason text, so each distinct reason is printed at most once per process.
  static std::set<std::string> said;
  if (said.insert(why).second)
    std::fprintf(stderr, "d3dx9: D3DXCreateTextureFromFileExA: %s\n", why);
  return D3DERR_INVALIDCALL;
}

}  // namespace

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, LPCSTR srcFile, UINT width,
                                     UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                     D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                     D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                     IDirect3DTexture9** texture) {
  (void)mipFilter;  // one level only: there is nothing to filter into
  (void)palette;    // no palette formats are offered
  if (!texture) return refuse("no texture pointer");
  *texture = nullptr;
  if (!device || !srcFile) return refuse("no device or no file name");
  // A value of 0 (a full chain) is refused as well.
  if (mipLevels != 1) return refuse("only one mip level is offered");
  if (format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE) format = D3DFMT_A8R8G8B8;
  if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) {
    return refuse("only A8R8G8B8 and X8R8G8B8 are offered");
  }

  std::unique_ptr<std::FILE, FileCloser> file(openRegularFile(srcFile));
  // Unreadable and undecodable files return D3DXERR_INVALIDDATA without printing a message.
  if (!file) return D3DXERR_INVALIDDATA;
  D3DXIMAGE_FILEFORMAT fileFormat = fileFormatOf(file.get());
  int imageWidth = 0;
  int imageHeight = 0;
  int channels = 0;
  Pixels pixels = decode(file.get(), &imageWidth, &imageHeight, &channels);
  if (!pixels) return D3DXERR_INVALIDDATA;

  UINT textureWidth = textureSide(width, imageWidth);
  UINT textureHeight = textureSide(height, imageHeight);
  // A 300x200 image with default sizes becomes 512x256, which counts as scaled.
  bool scaled = textureWidth != static_cast<UINT>(imageWidth) ||
                textureHeight != static_cast<UINT>(imageHeight);
  // D3DX_DEFAULT stands for a triangle filter with dithering.
  if (scaled && (filter == D3DX_DEFAULT || (filter & 0xFF) != D3DX_FILTER_NONE)) {
    // Without scaling any filter passes. With scaling, only a low byte of D3DX_FILTER_NONE passes,
    // and the image is then padded or cropped, never resampled.
    return refuse("scaling filters are not offered (use D3DX_FILTER_NONE)");
  }

  IDirect3DTexture9* created = nullptr;
  HRESULT result =
      device->CreateTexture(textureWidth, textureHeight, 1, usage, format, pool, &created, nullptr);
  if (result != D3D_OK) {
    if (created) created->Release();
    return result;
  }
  D3DLOCKED_RECT locked = {};
  result = created->LockRect(0, &locked, nullptr, 0);
  if (result != D3D_OK) {
    created->Release();
    return result;
  }
  // Each row must hold textureWidth * 4 bytes, and a negative pitch is refused.
  if (!locked.pBits || locked.Pitch < 0 ||
      static_cast<std::uint64_t>(locked.Pitch) < static_cast<std::uint64_t>(textureWidth) * 4) {
    created->UnlockRect(0);
    created->Release();
    return refuse("the locked level is smaller than the texture");
  }

  // X8R8G8B8 texels copied from the image get an alpha byte of 0xFF, whatever the source alpha.
  const std::uint8_t forcedAlpha = format == D3DFMT_X8R8G8B8 ? 0xFF : 0x00;
  for (UINT y = 0; y < textureHeight; ++y) {
    auto* row = reinterpret_cast<std::uint8_t*>(locked.pBits) +
                static_cast<std::size_t>(y) * static_cast<std::size_t>(locked.Pitch);
    for (UINT x = 0; x < textureWidth; ++x) {
      std::uint8_t* texel = row + static_cast<std::size_t>(x) * 4;
      // Texels outside the image are zeroed, alpha included, even for X8R8G8B8.
      if (x >= static_cast<UINT>(imageWidth) || y >= static_cast<UINT>(imageHeight)) {
        std::memset(texel, 0, 4);
        continue;
      }
      const unsigned char* rgba =
          pixels.get() +
          (static_cast<std::size_t>(y) * static_cast<std::size_t>(imageWidth) + x) * 4;
      D3DCOLOR argb = D3DCOLOR_ARGB(rgba[3], rgba[0], rgba[1], rgba[2]);
      // The key is compared with the full ARGB value, alpha included, and 0 turns keying off; a
      // matching texel becomes 0, though X8R8G8B8 still forces its alpha to 0xFF.
      if (colorKey != 0 && argb == colorKey) argb = 0;
      // The bytes are stored as B, G, R, A, the little-endian layout of a D3DCOLOR.
      texel[0] = static_cast<std::uint8_t>(argb);
      texel[1] = static_cast<std::uint8_t>(argb >> 8);
      texel[2] = static_cast<std::uint8_t>(argb >> 16);
      texel[3] = static_cast<std::uint8_t>(argb >> 24) | forcedAlpha;
    }
  }
  created->UnlockRect(0);

  // channels is the file's own channel count, so grey with alpha and RGBA report A8R8G8B8, and all
  // others report X8R8G8B8.
  if (srcInfo) {
    *srcInfo = D3DXIMAGE_INFO{static_cast<UINT>(imageWidth),
                              static_cast<UINT>(imageHeight),
                              1,
                              1,
                              channels == 2 || channels == 4 ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8,
                              D3DRTYPE_TEXTURE,
                              fileFormat};
  }
  *texture = created;
  // *texture is set only here, so every failure leaves it null.
  return D3D_OK;
}
