/*
 * Keeps a vertex or index buffer as a CPU byte copy alongside a backend buffer. Creation
 * zero-fills the copy and hands it to the backend as the initial contents. Each Lock returns a
 * pointer into the copy and, unless the lock is read-only, widens one dirty range. Only the Unlock
 * that brings the lock count to zero uploads that range, in one call. Destroy passes the stored
 * serial back to the backend and empties the copy.
 */
#include "platform/d3d9/buffer_storage.h"

#include <algorithm>
#include <string>

#include "platform/d3d9/refusal.h"

namespace tolvanne::d3d9 {

void createBufferStorage(const Backend& backend, UINT length, bool index, std::uint64_t serial,
                         BufferStorage* storage) {
  storage->serial = serial;
  storage->bytes.assign(length, 0);
  storage->handle = backend.ops->createBuffer(backend.device, length, index, storage->bytes.data());
}

void destroyBufferStorage(const Backend& backend, BufferStorage* storage) {
  backend.ops->destroyBuffer(backend.device, storage->handle, storage->serial);
  storage->handle = 0;
  storage->bytes.clear();
}

HRESULT lockBufferStorage(BufferStorage& storage, UINT offset, UINT size, void** data, DWORD flags,
                          const char* call) {
  UINT length = static_cast<UINT>(storage.bytes.size());
  if (!data) return refuse(call, "no pointer for the data");
  // Written as size > length - offset so that offset + size cannot overflow. For a 100-byte
  // buffer, offset 90 with size 20 is refused because 20 > 10. Offset 100 with size 0 passes as an
  // empty range.
  if (offset > length || (size != 0 && size > length - offset)) {
    return refuse(call, "the range " + std::to_string(offset) + "+" + std::to_string(size) +
                            " passes the end of a buffer of " + std::to_string(length) + " bytes");
  }
  UINT end = size == 0 ? length : offset + size;
  if (!(flags & D3DLOCK_READONLY)) {
    // An empty range means nothing has been recorded yet, so it is replaced rather than merged.
    // Merging with 0..0 would pull byte 0 into the upload.
    if (storage.dirtyBegin == storage.dirtyEnd) {
      storage.dirtyBegin = offset;
      storage.dirtyEnd = end;
    } else {
      // Nested writes merge into one span. Locks of 40..60 and 10..20 upload 10..60, unwritten
      // bytes 20..40 included.
      storage.dirtyBegin = std::min(storage.dirtyBegin, offset);
      storage.dirtyEnd = std::max(storage.dirtyEnd, end);
    }
  }
  // Read-only locks count too, so they need a matching Unlock.
  ++storage.locks;
  *data = storage.bytes.data() + offset;
  return D3D_OK;
}

HRESULT unlockBufferStorage(const Backend& backend, BufferStorage& storage, const char* call) {
  if (storage.locks == 0) return refuse(call, "the buffer is not locked");
  // Inner Unlocks only drop the count; the dirty range waits for the outermost one.
  if (--storage.locks > 0) return D3D_OK;
  // Skipped when only read-only or empty ranges were locked.
  if (storage.dirtyEnd > storage.dirtyBegin) {
    backend.ops->uploadBuffer(backend.device, storage.handle, storage.dirtyBegin,
                              storage.dirtyEnd - storage.dirtyBegin,
                              storage.bytes.data() + storage.dirtyBegin);
  }
  // Cleared after the last Unlock so the next round of locks starts a new range.
  storage.dirtyBegin = storage.dirtyEnd = 0;
  return D3D_OK;
}

}  // namespace tolvanne::d3d9
