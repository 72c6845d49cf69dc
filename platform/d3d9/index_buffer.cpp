/*
 * Wraps a byte store from createBufferStorage as an index buffer of 2- or 4-byte indices. create
 * refuses any other format or a zero length before constructing. Lock and Unlock pass straight to
 * the shared buffer-storage helpers. The destructor detaches from the device, then frees the
 * storage, then drops its device reference.
 */
#include "platform/d3d9/index_buffer.h"

#include <string>

#include "platform/d3d9/device.h"
#include "platform/d3d9/refusal.h"

namespace tolvanne::d3d9 {

IndexBuffer::IndexBuffer(Device* device, UINT length, UINT indexSize)
    : device_(device), indexSize_(indexSize) {
  device_->AddRef();
  // The true argument marks the storage as index data. Each buffer takes the device's next serial.
  createBufferStorage(device_->backend(), length, true, device_->nextSerial(), &storage_);
}

IndexBuffer::~IndexBuffer() {
  device_->forgetIndexBuffer(this);
  destroyBufferStorage(device_->backend(), &storage_);
  device_->Release();
}

HRESULT IndexBuffer::create(Device* device, UINT length, DWORD, D3DFORMAT format, D3DPOOL,
                            IndexBuffer** buffer) {
  if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) {
    return refuse("CreateIndexBuffer", "format " + std::to_string(format));
  }
  if (length == 0) return refuse("CreateIndexBuffer", "a length of 0");
  *buffer = new IndexBuffer(device, length, format == D3DFMT_INDEX32 ? 4 : 2);
  return D3D_OK;
}

HRESULT IndexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
  return lockBufferStorage(storage_, offset, size, data, flags, "IDirect3DIndexBuffer9::Lock");
}

HRESULT IndexBuffer::Unlock() {
  return unlockBufferStorage(device_->backend(), storage_, "IDirect3DIndexBuffer9::Unlock");
}

}  // namespace tolvanne::d3d9
