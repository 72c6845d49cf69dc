#include "platform/d3d9/texture.h"

#include <algorithm>
#include <new>
#include <string>

#include "platform/d3d9/device.h"
#include "platform/d3d9/gl_state_cache.h"
#include "platform/d3d9/refusal.h"

namespace tolvanne::d3d9 {
namespace {

// Uploads go through the last unit, so that the units that draws sample keep their
// bindings.
constexpr int kUploadUnit = kSamplerCount - 1;

UINT fullChain(UINT width, UINT height) {
  UINT levels = 1;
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
  device_->makeCurrent();
  device_->forgetTexture(this);
  glcache::deleteTexture(device_->gl(), name_);
  device_->Release();
}

HRESULT Texture::create(Device* device, UINT width, UINT height, UINT levels, DWORD usage,
                        D3DFORMAT format, D3DPOOL pool, Texture** texture) {
  if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) {
    return refuse("CreateTexture", "format " + std::to_string(format) +
                                       " is not offered (A8R8G8B8 and X8R8G8B8 are)");
  }
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  glcache::countCalls(device->gl());
  if (width == 0 || height == 0 || width > static_cast<UINT>(maxSize) ||
      height > static_cast<UINT>(maxSize)) {
    return refuse("CreateTexture", "size " + std::to_string(width) + "x" + std::to_string(height) +
                                       " (at most " + std::to_string(maxSize) + ")");
  }
  UINT chain = fullChain(width, height);
  if (levels == 0 || levels > chain) levels = chain;
  std::string size = std::to_string(width) + "x" + std::to_string(height) + ", " +
                     std::to_string(levels) + " levels";

  // The CPU copies first: when memory runs out, nothing has reached GL yet.
  auto* created = new (std::nothrow) Texture(device, format, usage, pool);
  if (!created) {
    reportOnce("CreateTexture", "out of memory for " + size);
    return E_OUTOFMEMORY;
  }
  try {
    created->levels_.resize(levels);
    for (UINT level = 0; level < levels; ++level) {
      Level& data = created->levels_[level];
      data.width = std::max(1u, width >> level);
      data.height = std::max(1u, height >> level);
      data.texels.assign(static_cast<std::size_t>(data.width) * data.height * 4, 0);
    }
  } catch (const std::bad_alloc&) {
    created->Release();
    reportOnce("CreateTexture", "out of memory for " + size);
    return E_OUTOFMEMORY;
  }

  GlCache& gl = device->gl();
  // Errors still pending from earlier calls are not this texture's.
  for (int pending = 0; pending < 8 && glGetError() != GL_NO_ERROR; ++pending) {
    glcache::countCalls(gl);
  }
  glcache::countCalls(gl);
  glGenTextures(1, &created->name_);
  glcache::countCalls(gl);
  glcache::bindTexture(gl, kUploadUnit, created->name_);
  glcache::setPixelStore(gl, GL_UNPACK_ROW_LENGTH, 0);
  glcache::setPixelStore(gl, GL_UNPACK_ALIGNMENT, 4);
  for (UINT level = 0; level < levels; ++level) {
    const Level& data = created->levels_[level];
    // Texels are D3DCOLOR words, A8R8G8B8 from the top byte down: BGRA in memory.
    glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), GL_RGBA8,
                 static_cast<GLsizei>(data.width), static_cast<GLsizei>(data.height), 0, GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, data.texels.data());
    glcache::countCalls(gl);
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
  glcache::countCalls(gl);
  if (format == D3DFMT_X8R8G8B8) {
    // X8R8G8B8 has no alpha: it samples as opaque whatever the unused byte holds.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    glcache::countCalls(gl);
  }
  GLenum uploaded = glGetError();
  glcache::countCalls(gl);
  if (uploaded == GL_OUT_OF_MEMORY) {
    created->Release();
    reportOnce("CreateTexture", "the driver is out of memory for " + size);
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *texture = created;
  return D3D_OK;
}

DWORD Texture::GetLevelCount() { return static_cast<DWORD>(levels_.size()); }

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (level >= levels_.size() || !desc) {
    return refuse("GetLevelDesc", "level " + std::to_string(level) + " or no output");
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
  if (data.locked) return refuse("LockRect", "the level is locked already");
  RECT area = {0, 0, static_cast<LONG>(data.width), static_cast<LONG>(data.height)};
  if (rect) {
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        rect->right > area.right || rect->bottom > area.bottom) {
      return refuse("LockRect", "the rectangle leaves the level");
    }
    area = *rect;
  }
  data.locked = true;
  data.readOnly = (flags & D3DLOCK_READONLY) != 0;
  data.lockedRect = area;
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
  if (!data.readOnly) upload(level, data.lockedRect);
  return D3D_OK;
}

void Texture::upload(UINT level, const RECT& rect) {
  device_->makeCurrent();
  GlCache& gl = device_->gl();
  const Level& data = levels_[level];
  glcache::bindTexture(gl, kUploadUnit, name_);
  glcache::setPixelStore(gl, GL_UNPACK_ROW_LENGTH, static_cast<GLint>(data.width));
  glcache::setPixelStore(gl, GL_UNPACK_ALIGNMENT, 4);
  // Rows are stored top first, as GL's rows are: texel row 0 is at t = 0, which is
  // where D3D9's v = 0 samples.
  const std::uint8_t* first =
      data.texels.data() + (static_cast<std::size_t>(rect.top) * data.width + rect.left) * 4;
  glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), rect.left, rect.top,
                  rect.right - rect.left, rect.bottom - rect.top, GL_BGRA,
                  GL_UNSIGNED_INT_8_8_8_8_REV, first);
  glcache::countCalls(gl);
}

}  // namespace tolvanne::d3d9
