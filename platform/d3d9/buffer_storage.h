// The storage shared by vertex and index buffers: a CPU copy that Lock hands out and a
// backend buffer that Unlock updates from it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d9/backend.h"

namespace tolvanne::d3d9 {

struct BufferStorage {
  BackendHandle handle = 0;
  std::uint64_t serial = 0;
  std::vector<std::uint8_t> bytes;
  int locks = 0;
  UINT dirtyBegin = 0;  // the range written under the current locks
  UINT dirtyEnd = 0;
};

// Makes the backend's buffer, zero-filled, of length bytes.
void createBufferStorage(const Backend& backend, UINT length, bool index, std::uint64_t serial,
                         BufferStorage* storage);
void destroyBufferStorage(const Backend& backend, BufferStorage* storage);

// Lock(offset, size): size 0 means up to the end (Lock(0, 0) is the whole buffer). Locks
// may nest; the last Unlock uploads what was locked for writing.
HRESULT lockBufferStorage(BufferStorage& storage, UINT offset, UINT size, void** data, DWORD flags,
                          const char* call);
HRESULT unlockBufferStorage(const Backend& backend, BufferStorage& storage, const char* call);

}  // namespace tolvanne::d3d9
