// Index buffers (16 or 32-bit): a CPU copy for Lock, a backend buffer updated at Unlock.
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
  BackendHandle handle() const { return storage_.handle; }
  std::uint64_t serial() const { return storage_.serial; }
  // 2 or 4 bytes.
  UINT indexSize() const { return indexSize_; }
  UINT indexCount() const { return static_cast<UINT>(storage_.bytes.size()) / indexSize_; }

 private:
  IndexBuffer(Device* device, UINT length, UINT indexSize);
  ~IndexBuffer() override;

  Device* device_;
  UINT indexSize_;
  BufferStorage storage_;
};

}  // namespace tolvanne::d3d9
