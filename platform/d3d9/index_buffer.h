// Index buffers (16 or 32-bit): a CPU copy for Lock, a GL buffer updated at Unlock.
#pragma once

#include "platform/d3d9/buffer_storage.h"
#include "platform/d3d9/ref_counted.h"

namespace tolvanne::d3d9 {

class Device;

class IndexBuffer final : public RefCounted<IDirect3DIndexBuffer9> {
 public:
  static HRESULT create(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IndexBuffer** buffer);

  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
  HRESULT Unlock() override;

  Device* device() const { return device_; }
  GLuint name() const { return storage_.name; }
  std::uint64_t serial() const { return storage_.serial; }
  // GL_UNSIGNED_SHORT or GL_UNSIGNED_INT.
  GLenum indexType() const { return indexType_; }
  UINT indexSize() const { return indexType_ == GL_UNSIGNED_INT ? 4 : 2; }
  UINT indexCount() const { return static_cast<UINT>(storage_.bytes.size()) / indexSize(); }

 private:
  IndexBuffer(Device* device, UINT length, GLenum indexType);
  ~IndexBuffer() override;

  Device* device_;
  GLenum indexType_;
  BufferStorage storage_;
};

}  // namespace tolvanne::d3d9
