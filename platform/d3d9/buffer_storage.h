// The storage shared by vertex and index buffers: a CPU copy that Lock hands out and a
// GL buffer that Unlock updates from it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d9/state.h"

namespace tolvanne::d3d9 {

struct BufferStorage {
  GLuint name = 0;
  std::uint64_t serial = 0;
  std::vector<std::uint8_t> bytes;
  int locks = 0;
  UINT dirtyBegin = 0;  // the range written under the current locks
  UINT dirtyEnd = 0;
};

// Creates the GL buffer, zero-filled, of length bytes.
void createBufferStorage(GlCache& cache, UINT length, std::uint64_t serial, BufferStorage* storage);
void destroyBufferStorage(GlCache& cache, BufferStorage* storage);

// Lock(offset, size): size 0 means up to the end (Lock(0, 0) is the whole buffer). Locks
// may nest; the last Unlock uploads what was locked for writing.
HRESULT lockBufferStorage(BufferStorage& storage, UINT offset, UINT size, void** data, DWORD flags,
                          const char* call);
HRESULT unlockBufferStorage(GlCache& cache, BufferStorage& storage, const char* call);

}  // namespace tolvanne::d3d9
