// Vertex buffers: a CPU copy for Lock, a backend buffer updated at Unlock.
#pragma once

#include "platform/d3d9/buffer_storage.h"
#include "platform/d3d9/ref_counted.h"

namespace tolvanne::d3d9 {

class Device;

// A reference-counted IDirect3DVertexBuffer9 whose bytes, backend handle and serial all live in
// storage_.
class VertexBuffer final : public RefCounted<IDirect3DVertexBuffer9> {
 public:
  static HRESULT create(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                        VertexBuffer** buffer);

  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
  HRESULT Unlock() override;

  Device* device() const { return device_; }
  BackendHandle handle() const { return storage_.handle; }
  std::uint64_t serial() const { return storage_.serial; }
  // Reports the size of storage_.bytes, narrowed to UINT.
  UINT length() const { return static_cast<UINT>(storage_.bytes.size()); }

 private:
  // The constructor and destructor are private, so instances are made through create.
  VertexBuffer(Device* device, UINT length);
  ~VertexBuffer() override;

  Device* device_;
  BufferStorage storage_;
};

}  // namespace tolvanne::d3d9
