/*
 * Implements 2D textures whose levels are zero-filled CPU copies of 4-byte texels, mirrored by one
 * backend texture. create checks format and size, builds the CPU levels, then builds the backend
 * texture from them, releasing the half-built object on any failure. LockRect hands out a pointer
 * into a level's copy and records the rectangle. UnlockRect uploads that rectangle unless the lock
 * was read-only. A texture holds a device reference from construction to destruction.
 */
#include "platform/d3d9/texture.h"

#include <algorithm>
#include <new>
#include <string>

#include "platform/d3d9/device.h"
#include "platform/d3d9/refusal.h"

namespace tolvanne::d3d9 {
namespace {

UINT fullChain(UINT width, UINT height) {
  UINT levels = 1;
  // Halves each side, clamped to 1, until both reach 1. For example, 256x64 runs 128x32, 64x16,
  // 32x8, 16x4, 8x2, 4x1, 2x1, 1x1, which gives 9 levels.
  while (width > 1 || height > 1) {
    width = std::max(1u, width / 2);
    height = std::max(1u, height / 2);
    ++levels;
  }
  return levels;
}

}  // namespace

Texture::Texture(Device* device, D3DFORMAT format, DWORD usage, D3DPOOL pool)
    : device_(device), format_(format), usage_(usage), pool_(pool) {
  device_->AddRef();
}

Texture::~Texture() {
  device_->forgetTexture(this);
  // A zero handle means no backend texture exists, so there is nothing to destroy.
  if (handle_) device_->backend().ops->destroyTexture(device_->backend().device, handle_);
  device_->Release();
}

HRESULT Texture::create(Device* device, UINT width, UINT height, UINT levels, DWORD usage,
                        D3DFORMAT format, D3DPOOL pool, Texture** texture) {
  if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) {
    return refuse("CreateTexture", "format " + std::to_string(format) +
                                       " is not offered (A8R8G8B8 and X8R8G8B8 are)");
  }
  const Backend& backend = device->backend();
  UINT maxSize = backend.ops->maxTextureSize(backend.device);
  if (width == 0 || height == 0 || width > maxSize || height > maxSize) {
    return refuse("CreateTexture", "size " + std::to_string(width) + "x" + std::to_string(height) +
                                       " (at most " + std::to_string(maxSize) + ")");
  }
  UINT chain = fullChain(width, height);
  // Zero, or more levels than the chain has, both become the full chain.
  if (levels == 0 || levels > chain) levels = chain;
  std::string size = std::to_string(width) + "x" + std::to_string(height) + ", " +
                     std::to_string(levels) + " levels";

  // The CPU copies first: when memory runs out, nothing has reached the API yet.
  auto* created = new (std::nothrow) Texture(device, format, usage, pool);
  if (!created) {
    reportOnce("CreateTexture", "out of memory for " + size);
    return E_OUTOFMEMORY;
  }
  try {
    created->levels_.resize(levels);
    for (UINT level = 0; level < levels; ++level) {
      Level& data = created->levels_[level];
      // Each level halves the size, clamped to 1: width 5 is 1 at level 2.
      data.width = std::max(1u, width >> level);
      data.height = std::max(1u, height >> level);
      data.texels.assign(static_cast<std::size_t>(data.width) * data.height * 4, 0);
    }
  } catch (const std::bad_alloc&) {
    // This drops the only reference, so the destructor runs; handle_ is still 0, so no backend
    // texture is destroyed.
    created->Release();
    reportOnce("CreateTexture", "out of memory for " + size);
    return E_OUTOFMEMORY;
  }

  // The backend's texture from the zero-filled copies.
  std::vector<TextureLevel> copies;
  try {
    // Reserved up front so that the push_backs below cannot throw.
    copies.reserve(levels);
  } catch (const std::bad_alloc&) {
    created->Release();
    reportOnce("CreateTexture", "out of memory for " + size);
    return E_OUTOFMEMORY;
  }
  for (const Level& level : created->levels_) {
    copies.push_back({level.width, level.height, level.texels.data()});
  }
  std::string why;
  HRESULT made = backend.ops->createTexture(backend.device, copies.data(), levels,
                                            format == D3DFMT_X8R8G8B8, &created->handle_, &why);
  if (made != D3D_OK) {
    // Cleared so that the destructor does not destroy a texture the backend reported as not made.
    created->handle_ = 0;
    created->Release();
    reportOnce("CreateTexture", why + " for " + size);
    return made;
  }
  *texture = created;
  return D3D_OK;
}

DWORD Texture::GetLevelCount() { return static_cast<DWORD>(levels_.size()); }

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (level >= levels_.size() || !desc) {
    return refusef("GetLevelDesc", "level %u or no output", level);
  }
  *desc = {};
  desc->Format = format_;
  desc->Type = D3DRTYPE_TEXTURE;
  desc->Usage = usage_;
  desc->Pool = pool_;
  desc->MultiSampleType = D3DMULTISAMPLE_NONE;
  desc->Width = levels_[level].width;
  desc->Height = levels_[level].height;
  return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (level >= levels_.size() || !locked) {
    return refuse("LockRect", "level " + std::to_string(level) + " or no output");
  }
  Level& data = levels_[level];
  // A level takes one lock at a time; a second LockRect is refused until UnlockRect.
  if (data.locked) return refuse("LockRect", "the level is locked already");
  RECT area = {0, 0, static_cast<LONG>(data.width), static_cast<LONG>(data.height)};
  if (rect) {
    // The rectangle must be non-empty and inside the level, with right and bottom exclusive.
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        rect->right > area.right || rect->bottom > area.bottom) {
      return refuse("LockRect", "the rectangle leaves the level");
    }
    area = *rect;
  }
  data.locked = true;
  data.readOnly = (flags & D3DLOCK_READONLY) != 0;
  data.lockedRect = area;
  // The pitch is a whole level row, not the rectangle's width. For a 16-wide level locked at left
  // 2, top 3, pBits sits 3 * 64 + 2 * 4 = 200 bytes in.
  INT pitch = static_cast<INT>(data.width * 4);
  locked->Pitch = pitch;
  locked->pBits = data.texels.data() + static_cast<std::size_t>(area.top) * pitch + area.left * 4;
  return D3D_OK;
}

HRESULT Texture::UnlockRect(UINT level) {
  if (level >= levels_.size() || !levels_[level].locked) {
    return refuse("UnlockRect", "level " + std::to_string(level) + " is not locked");
  }
  Level& data = levels_[level];
  data.locked = false;
  // Only the rectangle recorded at lock time is uploaded, and a read-only lock uploads nothing.
  if (!data.readOnly) upload(level, data.lockedRect);
  return D3D_OK;
}

void Texture::upload(UINT level, const RECT& rect) {
  const Level& data = levels_[level];
  const Backend& backend = device_->backend();
  backend.ops->uploadTexture(backend.device, handle_, level,
                             {data.width, data.height, data.texels.data()}, rect);
}

}  // namespace tolvanne::d3d9
