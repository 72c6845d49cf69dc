/*
 * Vertex buffers built on the shared buffer storage, like index buffers but with the storage's
 * index flag false and no index size. create refuses only a zero length; it ignores usage, FVF and
 * pool. The destructor unregisters from the device, frees the storage, then releases the device.
 */
#include "platform/d3d9/vertex_buffer.h"

#include "platform/d3d9/device.h"
#include "platform/d3d9/refusal.h"

namespace tolvanne::d3d9 {

VertexBuffer::VertexBuffer(Device* device, UINT length) : device_(device) {
  device_->AddRef();
  createBufferStorage(device_->backend(), length, false, device_->nextSerial(), &storage_);
}

VertexBuffer::~VertexBuffer() {
  device_->forgetVertexBuffer(this);
  destroyBufferStorage(device_->backend(), &storage_);
  device_->Release();
}

HRESULT VertexBuffer::create(Device* device, UINT length, DWORD, DWORD, D3DPOOL,
                             VertexBuffer** buffer) {
  if (length == 0) return refuse("CreateVertexBuffer", "a length of 0");
  *buffer = new VertexBuffer(device, length);
  return D3D_OK;
}

HRESULT VertexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
  return lockBufferStorage(storage_, offset, size, data, flags, "IDirect3DVertexBuffer9::Lock");
}

HRESULT VertexBuffer::Unlock() {
  return unlockBufferStorage(device_->backend(), storage_, "IDirect3DVertexBuffer9::Unlock");
}

}  // namespace tolvanne::d3d9
