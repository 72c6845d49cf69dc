// Loading the scene file into a SceneData, and releasing it.
//
// The reader takes any bytes: a file that breaks the format's rules is refused (-1)
// with the reason in an optional SceneReadStatus, never followed outside a record,
// array or locked buffer. Refused are: a record before its count or beyond it; a
// second count chunk, a second VTXN, POLN or texture SIZE; a chunk of negative size;
// a fixed chunk of another size; a value longer than its field; VTEX, POLY, KEY or
// texel data that does not fill its buffer exactly; a texture side outside 1..4096;
// a file cut short; record memory beyond a budget that grows with the bytes read;
// and, once the whole file is read, any index that the frame would follow out of
// range (see validateScene).
#pragma once

#include <cstdint>

#include "io/stream_reader.h"
#include "platform/d3d9/d3d9.h"
#include "scene/scene_data.h"

constexpr const char* kSceneFileName = "Scene.lmf";
constexpr std::int32_t kMaxTextureEdge = 4096;

enum class SceneFault : std::int32_t {
  kNone = 0,
  kOpenFailed,       // the file cannot be opened, or the reader has no buffer
  kNotAScene,        // the first word is not the magic
  kTruncated,        // the data ends inside a chunk
  kBadChunkSize,     // a size the chunk's kind does not allow
  kMissingCount,     // a record or data chunk before the chunk that creates its array
  kTooManyRecords,   // more records than the count
  kDuplicateCount,   // an array or buffer created twice
  kBadTextureSize,   // a texture side outside 1..kMaxTextureEdge
  kMissingIndices,   // a mesh with triangles but no POLY
  kDeviceFailure,    // CreateVertexBuffer, CreateIndexBuffer, CreateTexture or a lock failed
  kTooLarge,         // the memory budget is spent, or an allocation failed
  kIndexOutOfRange,  // a motion, surface, parent or vertex index past its array
  kParentCycle,      // a parent chain that never reaches a root
  kNotFound,         // no file of that name (other open failures are kOpenFailed)
};

struct SceneReadStatus {
  SceneFault fault = SceneFault::kNone;
  std::uint32_t tag = 0;     // the chunk being read when the fault was found, or 0
  std::int64_t offset = -1;  // its byte offset in the stream, or -1
  char message[160] = {};    // one line, without a newline
};

// Loads "Scene.lmf" from a loose file, or else from the mounted archive:
// 0, or -1 after reportOpenFailure("Scene.lmf"). A source that is there but refused is
// named with the reader's message by reportRefusedFile.
int loadScene(IDirect3DDevice9* device, SceneData* scene);

// Releases the scene, then reads it from the named file: 0 or -1.
int loadSceneFile(SceneData* scene, IDirect3DDevice9* device, const char* fileName,
                  SceneReadStatus* status = nullptr);

// Releases the scene, then reads it through `callbacks` and `user`; the set's close
// is called before returning: 0 or -1.
int loadSceneStream(SceneData* scene, IDirect3DDevice9* device, const StreamCallbacks& callbacks,
                    void* user, SceneReadStatus* status = nullptr);

// The chunk walk over a reader that has its source and buffer; closes the reader.
// 0, or -1 with the records read so far left in the scene until the next release.
int readScene(StreamReader* reader, IDirect3DDevice9* device, SceneData* scene,
              SceneReadStatus* status = nullptr);

// Passes over the next n bytes of the reader's stream: from the buffer when it holds
// them, else by seeking the source (by reading, where the set cannot seek). 0 when the
// stream advanced by n; -1 when it ended first or n is negative.
int skipBytes(StreamReader* reader, std::int64_t n);

// Checks the indices that the frame follows: camera 0's motion; each layer's and
// link's motion (0xFFFF, or any index in a scene without motions, is allowed); each
// mesh's surface; each motion's parent, and that every parent chain reaches a root;
// and that the morph target layer has a mesh for each mesh of the base layer.
// 0, or -1 with the first offender in `status`.
int validateScene(const SceneData* scene, SceneReadStatus* status = nullptr);

// Frees everything the scene holds and leaves it empty; safe to repeat.
void releaseScene(SceneData* scene);
