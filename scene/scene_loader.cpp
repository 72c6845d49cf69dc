// The scene file reader: a walk over tagged chunks that fills SceneData and creates
// the meshes' buffers and the surfaces' textures on the device as it goes.
#include "scene/scene_loader.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "io/open_failure.h"
#include "io/pack_archive.h"
#include "io/pack_source.h"
#include "io/regular_file.h"
#include "scene/motion_evaluation.h"
#include "scene/scene_format.h"

namespace {

// Everything the reader allocates (records, names, keys, buffers, textures) counts
// against a budget of 128 MiB (room for the largest texture) plus 16 bytes for every
// byte read so far, so that a small file cannot make it allocate without bound.
constexpr std::int64_t kBudgetBase = std::int64_t(128) << 20;
constexpr std::int64_t kBudgetPerByte = 16;

struct Reading {
  StreamReader* reader;
  IDirect3DDevice9* device;
  SceneReadStatus* status;
  std::int64_t offset = 0;     // stream bytes consumed, for the messages
  std::int64_t bytesRead = 0;  // stream bytes read, not skipped: what the budget grows with
  std::int64_t allocated = 0;  // bytes charged against the budget
  std::uint32_t chunkTag = 0;
  std::int64_t chunkOffset = -1;
};

// Where the next record of one kind goes.
struct WritePosition {
  bool created = false;
  std::uint16_t next = 0;
};

// Writes the tag's four bytes highest byte first, so the top byte of the tag becomes the first
// character; any byte outside printable ASCII becomes '?'. The fifth slot ends the string.
void tagText(std::uint32_t tag, char out[5]) {
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((tag >> (24 - 8 * i)) & 0xFF);
    out[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  out[4] = 0;
}

// Keeps only the first fault of a read: once status->fault is set, later faults change nothing,
// and a null status drops every fault. A nonzero tag adds a chunk-and-byte prefix, a zero tag with
// an offset of 0 or more adds a byte prefix only, and an offset of -1 adds none.
void setStatus(SceneReadStatus* status, SceneFault fault, std::uint32_t tag, std::int64_t offset,
               const char* format, va_list args) {
  if (status == nullptr || status->fault != SceneFault::kNone) return;
  status->fault = fault;
  status->tag = tag;
  status->offset = offset;
  char* out = status->message;
  const std::size_t capacity = sizeof status->message;
  int prefix = 0;
  if (tag != 0) {
    char text[5];
    tagText(tag, text);
    prefix = std::snprintf(out, capacity, "chunk '%s' at byte %lld: ", text,
                           static_cast<long long>(offset));
  } else if (offset >= 0) {
    prefix = std::snprintf(out, capacity, "at byte %lld: ", static_cast<long long>(offset));
  }
  // A failed or truncated prefix is dropped, so the message is written from the start of the
  // buffer; vsnprintf is bounded by the room left after the prefix.
  if (prefix < 0 || std::size_t(prefix) >= capacity) prefix = 0;
  std::vsnprintf(out + prefix, capacity - prefix, format, args);
}

// Records the first fault of the read; always false, for `return fail(...)`.
[[gnu::format(printf, 3, 4)]] bool fail(Reading& r, SceneFault fault, const char* format, ...) {
  va_list args;
  va_start(args, format);
  setStatus(r.status, fault, r.chunkTag, r.chunkOffset, format, args);
  va_end(args);
  return false;
}

// Reports a fault that belongs to no chunk: tag 0 and offset -1 give a message with no prefix.
// Returns -1 so that the int-returning entry points can `return refuse(...)`.
[[gnu::format(printf, 3, 4)]] int refuse(SceneReadStatus* status, SceneFault fault,
                                         const char* format, ...) {
  va_list args;
  va_start(args, format);
  setStatus(status, fault, 0, -1, format, args);
  va_end(args);
  return -1;
}

// The limit is tested before the charge is added, and it rises as more bytes are read. Example:
// with bytesRead at 1000 the limit is 134217728 + 16000 bytes. Charges are never refunded, even
// when the allocation is later freed.
bool charge(Reading& r, std::int64_t bytes) {
  if (r.allocated + bytes > kBudgetBase + kBudgetPerByte * r.bytesRead) {
    return fail(r, SceneFault::kTooLarge, "%lld bytes more than the file's size allows",
                static_cast<long long>(bytes));
  }
  r.allocated += bytes;
  return true;
}

// A count of zero leaves *out null and charges nothing, so a count chunk of 0 gives a null array.
// The `()` value-initialises every record, which puts them in their default state. After any
// failure *out stays null.
template <typename T>
bool allocate(Reading& r, std::uint32_t count, T** out) {
  *out = nullptr;
  if (count == 0) return true;
  if (!charge(r, std::int64_t(count) * std::int64_t(sizeof(T)))) return false;
  *out = new (std::nothrow) T[count]();
  if (*out == nullptr) return fail(r, SceneFault::kTooLarge, "out of memory");
  return true;
}

// A result of 0xFFFFFFFF is checked before any counting. Otherwise the bytes actually got are
// counted even on a short read, so that later messages give the true stream position.
bool readBytes(Reading& r, void* destination, std::uint32_t length) {
  const std::uint32_t got = r.reader->read(destination, length);
  if (got == 0xFFFFFFFFu) return fail(r, SceneFault::kOpenFailed, "the reader holds no buffer");
  r.offset += got;
  r.bytesRead += got;
  if (got != length) return fail(r, SceneFault::kTruncated, "the data ends early");
  return true;
}

std::uint32_t littleEndian32(const std::uint8_t* b) {
  return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
         (std::uint32_t(b[3]) << 24);
}

// Reinterprets the little-endian bits as a float through memcpy rather than a pointer cast.
float floatAt(const std::uint8_t* b) {
  const std::uint32_t bits = littleEndian32(b);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool readU32(Reading& r, std::uint32_t* value) {
  std::uint8_t b[4];
  if (!readBytes(r, b, 4)) return false;
  *value = littleEndian32(b);
  return true;
}

// A chunk handler returns the payload bytes it consumed, or -1 after a fault.
using Consumed = std::int64_t;

// Skipped bytes advance offset but not bytesRead, so payloads the reader ignores do not enlarge
// the allocation budget. skipBytes refuses a negative size, which is then reported as data ending
// early.
Consumed skip(Reading& r, std::int32_t size) {
  if (skipBytes(r.reader, size) != 0) {
    fail(r, SceneFault::kTruncated, "the data ends early");
    return -1;
  }
  r.offset += size;
  return size;
}

// A value payload: zero-extended to 32 bits, at most `maxBytes` long.
Consumed readValue(Reading& r, std::int32_t size, int maxBytes, std::uint32_t* value) {
  // Shorter payloads are allowed and zero-extended into the 4-byte buffer. Example: size 2 with
  // bytes 34 12 gives 0x1234. A size of 0 gives a value of 0.
  if (size > maxBytes) {
    fail(r, SceneFault::kBadChunkSize, "a value of %d bytes for a field of %d", size, maxBytes);
    return -1;
  }
  std::uint8_t b[4] = {};
  if (!readBytes(r, b, static_cast<std::uint32_t>(size))) return -1;
  *value = littleEndian32(b);
  return size;
}

// With maxBytes 4, a 4-byte value keeps only its low 16 bits. Example: 0x00012345 is stored as
// 0x2345.
Consumed readU16Value(Reading& r, std::int32_t size, int maxBytes, std::uint16_t* field) {
  std::uint32_t value = 0;
  const Consumed used = readValue(r, size, maxBytes, &value);
  if (used >= 0) *field = static_cast<std::uint16_t>(value & 0xFFFF);
  return used;
}

Consumed readU32Value(Reading& r, std::int32_t size, std::uint32_t* field) {
  return readValue(r, size, 4, field);
}

Consumed readFloatValue(Reading& r, std::int32_t size, float* field) {
  std::uint32_t bits = 0;
  const Consumed used = readValue(r, size, 4, &bits);
  if (used >= 0) std::memcpy(field, &bits, sizeof bits);
  return used;
}

// A mismatch is a fault rather than a skip: fixed-layout chunks must match exactly.
bool expectSize(Reading& r, std::int32_t size, std::int64_t expected) {
  if (size == expected) return true;
  return fail(r, SceneFault::kBadChunkSize, "%d bytes where the chunk takes %lld", size,
              static_cast<long long>(expected));
}

// A fixed payload of `count` floats.
Consumed readFloats(Reading& r, std::int32_t size, float* out, int count) {
  // 64 bytes hold 16 floats, the most any caller asks for (the IRMT matrix). The size is checked
  // before anything is read, so a wrong-sized chunk consumes nothing of its payload.
  std::uint8_t b[64];
  if (!expectSize(r, size, 4 * count) || !readBytes(r, b, 4u * count)) return -1;
  for (int i = 0; i < count; ++i) out[i] = floatAt(b + 4 * i);
  return size;
}

// Unlike readU16Value, the size must equal kIndexSize exactly; the two bytes are read
// little-endian.
Consumed readFixedIndex(Reading& r, std::int32_t size, std::uint16_t* field) {
  std::uint8_t b[2];
  if (!expectSize(r, size, kIndexSize) || !readBytes(r, b, 2)) return -1;
  *field = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  return size;
}

// A name: the payload plus a terminating zero of our own, so that a name without one
// still ends inside its allocation. A second NAME replaces the first.
Consumed readName(Reading& r, std::int32_t size, char** field) {
  // Allocates size + 1 bytes, so a name of size 0 is an empty string. If the read fails, the new
  // buffer is freed and the previous name is kept.
  char* name = nullptr;
  if (!allocate(r, static_cast<std::uint32_t>(size) + 1, &name)) return -1;
  if (!readBytes(r, name, static_cast<std::uint32_t>(size))) {
    delete[] name;
    return -1;
  }
  name[size] = 0;
  // The old name is freed only after the new one has been read in full.
  delete[] * field;
  *field = name;
  return size;
}

// Walks `extent` bytes of chunks; the test is made only between chunks, so the last
// one may run past the extent and is still read whole. Only the top level lets LIGT
// through with any size, as it reads nothing of its payload.
template <typename Handler>
Consumed walkChunks(Reading& r, std::int64_t extent, bool topLevel, Handler&& handle) {
  // Counts header bytes plus whatever each handler reports. A nested walk may report more than its
  // chunk's size, and the parent adds that larger figure, so the extent tests stay in step with
  // the stream.
  Consumed consumed = 0;
  while (consumed < extent) {
    const std::int64_t at = r.offset;
    std::uint32_t tag = 0;
    std::uint32_t sizeBits = 0;
    // Clears the tag before the header is read, so that a truncated header is reported at its
    // offset without the previous chunk's tag.
    r.chunkTag = 0;
    r.chunkOffset = at;
    if (!readU32(r, &tag) || !readU32(r, &sizeBits)) return -1;
    // The size field is read as signed, so values of 0x80000000 and above become negative.
    const auto size = static_cast<std::int32_t>(sizeBits);
    r.chunkTag = tag;
    r.chunkOffset = at;
    consumed += kChunkHeaderSize;
    // A negative size is refused everywhere except for LIGT at the top level, whose handler reads
    // none of its payload.
    if (size < 0 && !(topLevel && tag == kTagLigt)) {
      fail(r, SceneFault::kBadChunkSize, "a size of %d", size);
      return -1;
    }
    // The handler must consume its payload itself, by reading it, skipping it or walking it; any
    // fault it raises ends the whole walk.
    const Consumed used = handle(tag, size);
    if (used < 0) return -1;
    consumed += used;
  }
  return consumed;
}

// A count chunk: creates the array of `count` records in their default state.
template <typename T>
Consumed readCount(Reading& r, std::int32_t size, std::uint16_t* count, T** array,
                   WritePosition* position) {
  // A second count for the same records is refused rather than allowed to replace the array
  // already filled.
  if (position->created) {
    fail(r, SceneFault::kDuplicateCount, "a second count for the same records");
    return -1;
  }
  std::uint16_t n = 0;
  // Up to four bytes are accepted, but only the low 16 bits become the count.
  const Consumed used = readU16Value(r, size, 4, &n);
  if (used < 0 || !allocate(r, n, array)) return -1;
  *count = n;
  *position = {true, 0};
  return used;
}

// The record a record chunk fills, or null after a fault.
template <typename T>
T* nextRecord(Reading& r, WritePosition* position, std::uint16_t count, T* array) {
  // Record chunks must follow their count chunk, and there can be at most `count` of them; each
  // call hands out the next slot.
  if (!position->created) {
    fail(r, SceneFault::kMissingCount, "a record before its count");
    return nullptr;
  }
  if (position->next >= count) {
    fail(r, SceneFault::kTooManyRecords, "record %u of %u", unsigned(position->next) + 1,
         unsigned(count));
    return nullptr;
  }
  return &array[position->next++];
}

// Fills one camera; a second NAME chunk replaces the first, and unknown tags are skipped.
Consumed readCamera(Reading& r, std::int32_t size, SceneCamera* camera) {
  return walkChunks(r, size, false, [&](std::uint32_t tag, std::int32_t chunkSize) -> Consumed {
    switch (tag) {
      case kTagName:
        return readName(r, chunkSize, &camera->name);
      case kTagFovy:
        return readFloatValue(r, chunkSize, &camera->fieldOfView);
      case kTagMtno:
        return readU16Value(r, chunkSize, 4, &camera->motionIndex);
      default:
        return skip(r, chunkSize);
    }
  });
}

// Saves the MESH chunk's tag and offset, because the nested walk overwrites r.chunkTag and
// r.chunkOffset. They are restored before the end-of-mesh checks so that those faults name the
// mesh.
Consumed readMesh(Reading& r, std::int32_t size, Mesh* mesh) {
  const std::uint32_t meshTag = r.chunkTag;
  const std::int64_t meshOffset = r.chunkOffset;
  bool indicesRead = false;
  std::uint32_t highestIndex = 0;
  const Consumed used =
      walkChunks(r, size, false, [&](std::uint32_t tag, std::int32_t chunkSize) -> Consumed {
        switch (tag) {
          case kTagVtxn: {
            if (mesh->vertexBuffer != nullptr) {
              fail(r, SceneFault::kDuplicateCount, "a second vertex buffer");
              return -1;
            }
            std::uint32_t count = 0;
            const Consumed n = readU32Value(r, chunkSize, &count);
            if (n < 0) return -1;
            // Only the low 16 bits count; keeping only them keeps the draws to the buffer.
            mesh->vertexCount = count & 0xFFFF;
            // The byte length is charged against the budget before the buffer is created, so an
            // oversized count fails without touching the device.
            const UINT length = mesh->vertexCount * kMeshVertexSize;
            if (!charge(r, length)) return -1;
            if (r.device->CreateVertexBuffer(length, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED,
                                             &mesh->vertexBuffer, nullptr) != D3D_OK) {
              // Nulled after a failed create, so that VTEX and releaseScene see no buffer.
              mesh->vertexBuffer = nullptr;
              fail(r, SceneFault::kDeviceFailure, "CreateVertexBuffer(%u) failed", length);
              return -1;
            }
            // Returns the count payload's size: the buffer is created here but filled only by
            // VTEX.
            return n;
          }
          case kTagVtex: {
            // VTEX needs a buffer from VTXN and a size of exactly vertexCount vertices. A lock of
            // offset 0 and size 0 covers the whole buffer.
            if (mesh->vertexBuffer == nullptr) {
              fail(r, SceneFault::kMissingCount, "vertices before VTXN");
              return -1;
            }
            if (!expectSize(r, chunkSize, std::int64_t(mesh->vertexCount) * kMeshVertexSize)) {
              return -1;
            }
            void* data = nullptr;
            if (mesh->vertexBuffer->Lock(0, 0, &data, 0) != D3D_OK || data == nullptr) {
              fail(r, SceneFault::kDeviceFailure, "the vertex buffer cannot be locked");
              return -1;
            }
            const bool ok = readBytes(r, data, static_cast<std::uint32_t>(chunkSize));
            // Unlocked whether or not the read succeeded, so a failed read leaves no lock held.
            mesh->vertexBuffer->Unlock();
            return ok ? chunkSize : -1;
          }
          case kTagPoln: {
            if (mesh->indexBuffer != nullptr) {
              fail(r, SceneFault::kDuplicateCount, "a second index buffer");
              return -1;
            }
            std::uint32_t count = 0;
            const Consumed n = readU32Value(r, chunkSize, &count);
            if (n < 0) return -1;
            // Keeps only the low 16 bits, as for VTXN; the indices are 16-bit (D3DFMT_INDEX16).
            mesh->triangleCount = count & 0xFFFF;
            const UINT length = mesh->triangleCount * kTriangleSize;
            if (!charge(r, length)) return -1;
            if (r.device->CreateIndexBuffer(length, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                            D3DPOOL_MANAGED, &mesh->indexBuffer,
                                            nullptr) != D3D_OK) {
              mesh->indexBuffer = nullptr;
              fail(r, SceneFault::kDeviceFailure, "CreateIndexBuffer(%u) failed", length);
              return -1;
            }
            return n;
          }
          case kTagPoly: {
            if (mesh->indexBuffer == nullptr) {
              fail(r, SceneFault::kMissingCount, "indices before POLN");
              return -1;
            }
            if (!expectSize(r, chunkSize, std::int64_t(mesh->triangleCount) * kTriangleSize)) {
              return -1;
            }
            void* data = nullptr;
            if (mesh->indexBuffer->Lock(0, 0, &data, 0) != D3D_OK || data == nullptr) {
              fail(r, SceneFault::kDeviceFailure, "the index buffer cannot be locked");
              return -1;
            }
            const bool ok = readBytes(r, data, static_cast<std::uint32_t>(chunkSize));
            if (ok) {
              // The highest vertex index, checked against the vertex count at the mesh's end.
              const auto* bytes = static_cast<const std::uint8_t*>(data);
              // Reset for each POLY chunk, because a later POLY overwrites the same buffer and
              // only its contents count.
              highestIndex = 0;
              // Scans the new indices as little-endian pairs while the buffer is still locked; `i
              // + 1 < chunkSize` stops at the last whole pair.
              for (std::int32_t i = 0; i + 1 < chunkSize; i += 2) {
                const std::uint32_t index = bytes[i] | (std::uint32_t(bytes[i + 1]) << 8);
                if (index > highestIndex) highestIndex = index;
              }
              indicesRead = true;
            }
            mesh->indexBuffer->Unlock();
            return ok ? chunkSize : -1;
          }
          case kTagSfno:
            return readU16Value(r, chunkSize, 4, &mesh->surfaceIndex);
          default:
            return skip(r, chunkSize);
        }
      });
  // A mesh with no triangles needs no indices. For others, the check runs once, after all the
  // mesh's chunks, so VTXN and POLY may come in either order.
  if (used < 0 || mesh->triangleCount == 0) return used;
  r.chunkTag = meshTag;
  r.chunkOffset = meshOffset;
  if (!indicesRead) {
    fail(r, SceneFault::kMissingIndices, "%u triangles without indices",
         unsigned(mesh->triangleCount));
    return -1;
  }
  // Example: with 4 vertices, indices 0 to 3 pass and an index of 4 is refused.
  if (highestIndex >= mesh->vertexCount) {
    fail(r, SceneFault::kIndexOutOfRange, "vertex index %u of a mesh with %u vertices",
         unsigned(highestIndex), unsigned(mesh->vertexCount));
    return -1;
  }
  return used;
}

// Fills one bone. The rest position and direction are exactly 3 floats and the length exactly 1;
// MTNO must be exactly kIndexSize bytes here, unlike the MTNO of a camera or link.
Consumed readBone(Reading& r, std::int32_t size, Bone* bone) {
  return walkChunks(r, size, false, [&](std::uint32_t tag, std::int32_t chunkSize) -> Consumed {
    switch (tag) {
      case kTagName:
        return readName(r, chunkSize, &bone->name);
      case kTagRstp:
        return readFloats(r, chunkSize, bone->restPosition, 3);
      case kTagRstd:
        return readFloats(r, chunkSize, bone->restDirection, 3);
      case kTagRstl:
        return readFloats(r, chunkSize, &bone->restLength, 1);
      case kTagMtno:
        return readFixedIndex(r, chunkSize, &bone->motionIndex);
      default:
        return skip(r, chunkSize);
    }
  });
}

// Both fields take payloads of at most 2 bytes.
Consumed readLink(Reading& r, std::int32_t size, MotionLink* link) {
  return walkChunks(r, size, false, [&](std::uint32_t tag, std::int32_t chunkSize) -> Consumed {
    switch (tag) {
      case kTagMtno:
        return readU16Value(r, chunkSize, 2, &link->motionIndex);
      case kTagVscn:
        return readU16Value(r, chunkSize, 2, &link->paletteSlot);
      default:
        return skip(r, chunkSize);
    }
  });
}

// The write positions are local, so each layer has its own counts. Inside a layer, MOTN is the
// count of motion links and each MTNO chunk is one link record, not a motion.
Consumed readLayer(Reading& r, std::int32_t size, Layer* layer) {
  WritePosition meshes;
  WritePosition bones;
  WritePosition links;
  return walkChunks(r, size, false, [&](std::uint32_t tag, std::int32_t chunkSize) -> Consumed {
    switch (tag) {
      case kTagName:
        return readName(r, chunkSize, &layer->name);
      case kTagBbox:
        return readFloats(r, chunkSize, layer->bounds, 6);
      case kTagShow:
        return readU32Value(r, chunkSize, &layer->showValue);
      case kTagMesn:
        return readCount(r, chunkSize, &layer->meshCount, &layer->meshes, &meshes);
      case kTagMesh: {
        Mesh* mesh = nextRecord(r, &meshes, layer->meshCount, layer->meshes);
        return mesh ? readMesh(r, chunkSize, mesh) : -1;
      }
      case kTagBonn:
        return readCount(r, chunkSize, &layer->boneCount, &layer->bones, &bones);
      case kTagBone: {
        Bone* bone = nextRecord(r, &bones, layer->boneCount, layer->bones);
        return bone ? readBone(r, chunkSize, bone) : -1;
      }
      case kTagLmno:
        return readU16Value(r, chunkSize, 2, &layer->motionIndex);
      case kTagLvsc:
        return readU16Value(r, chunkSize, 2, &layer->paletteSlot);
      case kTagMotn:
        return readCount(r, chunkSize, &layer->linkCount, &layer->links, &links);
      case kTagMtno: {
        MotionLink* link = nextRecord(r, &links, layer->linkCount, layer->links);
        return link ? readLink(r, chunkSize, link) : -1;
      }
      default:
        return skip(r, chunkSize);
    }
  });
}

// Needs KEYN first: with no KEYN, keyCount is 0 and only an empty KEY chunk is accepted. Each key
// is little-endian: a float value at byte 0, a signed time at 4, a 16-bit shape at 8 and six
// floats from byte 10. A second KEY overwrites all the keys.
Consumed readKeys(Reading& r, std::int32_t size, Envelope* envelope) {
  if (!expectSize(r, size, std::int64_t(envelope->keyCount) * kEnvelopeKeySize)) return -1;
  for (int i = 0; i < envelope->keyCount; ++i) {
    std::uint8_t b[kEnvelopeKeySize];
    if (!readBytes(r, b, kEnvelopeKeySize)) return -1;
    EnvelopeKey& key = envelope->keys[i];
    key.value = floatAt(b);
    key.time = static_cast<std::int32_t>(littleEndian32(b + 4));
    key.shape = static_cast<std::uint16_t>(b[8] | (b[9] << 8));
    for (int p = 0; p < 6; ++p) key.params[p] = floatAt(b + 10 + 4 * p);
  }
  return size;
}

// Keys that KEYN announces and no KEY gives stay zero: value 0 at time 0, shape TCB.
// Behaviours that the envelope does not give stay 0 (reset).
Consumed readEnvelope(Reading& r, std::int32_t size, Envelope* envelope) {
  return walkChunks(r, size, false, [&](std::uint32_t tag, std::int32_t chunkSize) -> Consumed {
    switch (tag) {
      // A new KEYN discards the earlier keys. The count is zeroed before allocating, so a failed
      // allocation leaves an envelope with no keys rather than a count that has no array.
      case kTagKeyn: {
        std::uint16_t count = 0;
        const Consumed used = readU16Value(r, chunkSize, 4, &count);
        if (used < 0) return -1;
        delete[] envelope->keys;
        envelope->keys = nullptr;
        envelope->keyCount = 0;
        if (!allocate(r, count, &envelope->keys)) return -1;
        envelope->keyCount = count;
        return used;
      }
      case kTagKey:
        return readKeys(r, chunkSize, envelope);
      case kTagPer:
        return readU16Value(r, chunkSize, 4, &envelope->preBehavior);
      case kTagPost:
        return readU16Value(r, chunkSize, 4, &envelope->postBehavior);
      default:
        return skip(r, chunkSize);
    }
  });
}

// The envelope tags are looked up in kEnvelopeTags first; the tag's place in that table picks the
// channel it fills.
Consumed readMotion(Reading& r, std::int32_t size, Motion* motion) {
  return walkChunks(r, size, false, [&](std::uint32_t tag, std::int32_t chunkSize) -> Consumed {
    for (int c = 0; c < kEnvelopeChannels; ++c) {
      if (tag == kEnvelopeTags[c]) return readEnvelope(r, chunkSize, &motion->envelopes[c]);
    }
    switch (tag) {
      case kTagPivt:
        return readFloats(r, chunkSize, motion->pivot, 3);
      case kTagParn:
        return readFixedIndex(r, chunkSize, &motion->parentIndex);
      case kTagIrmt: {
        float m[16];
        const Consumed used = readFloats(r, chunkSize, m, 16);
        if (used >= 0) {
          // The 16 floats fill the matrix row by row. Example: float 6 goes to row 1, column 2.
          for (int i = 0; i < 16; ++i) motion->inverseRestMatrix.m[i / 4][i % 4] = m[i];
        }
        return used;
      }
      default:
        return skip(r, chunkSize);
    }
  });
}

// The smallest power of two not below m (1 <= m <= kMaxTextureEdge).
std::int32_t textureEdge(std::int32_t m) {
  // Example: m = 300 gives 512 and m = 256 gives 256.
  std::int32_t edge = 1;
  while (edge < m) edge *= 2;
  return edge;
}

Consumed readTexture(Reading& r, std::int32_t size, IDirect3DTexture9** texture,
                     std::int32_t* width, std::int32_t* height) {
  return walkChunks(r, size, false, [&](std::uint32_t tag, std::int32_t chunkSize) -> Consumed {
    switch (tag) {
      // SIZE creates the texture; a second SIZE in the same slot is refused.
      case kTagSize: {
        if (*texture != nullptr) {
          fail(r, SceneFault::kDuplicateCount, "a second texture for the same slot");
          return -1;
        }
        std::uint8_t b[kTextureSizeSize];
        if (!expectSize(r, chunkSize, kTextureSizeSize) || !readBytes(r, b, sizeof b)) return -1;
        const auto w = static_cast<std::int32_t>(littleEndian32(b));
        const auto h = static_cast<std::int32_t>(littleEndian32(b + 4));
        // Each side must lie between 1 and kMaxTextureEdge before anything is charged or created.
        if (w < 1 || h < 1 || w > kMaxTextureEdge || h > kMaxTextureEdge) {
          fail(r, SceneFault::kBadTextureSize, "a texture of %d x %d", w, h);
          return -1;
        }
        // The texture is square, sized from the longer side. Example: 300 x 100 gives a 512 x 512
        // texture.
        const std::int32_t edge = textureEdge(w > h ? w : h);
        // Level 0 and its mipmap chain: a third more.
        if (!charge(r, std::int64_t(edge) * edge * kTexelSize * 4 / 3)) return -1;
        // Zero levels asks the device for the full mipmap chain, which is what the charge of a
        // third extra covers.
        if (r.device->CreateTexture(edge, edge, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture,
                                    nullptr) != D3D_OK) {
          *texture = nullptr;
          fail(r, SceneFault::kDeviceFailure, "CreateTexture(%d) failed", edge);
          return -1;
        }
        *width = w;
        *height = h;
        return chunkSize;
      }
      case kTagTex: {
        if (*texture == nullptr) {
          fail(r, SceneFault::kMissingCount, "texels before SIZE");
          return -1;
        }
        // The texel payload holds only w x h texels, which fill the top-left corner of the larger
        // square texture.
        const std::int32_t w = *width;
        const std::int32_t h = *height;
        if (!expectSize(r, chunkSize, std::int64_t(w) * h * kTexelSize)) return -1;
        D3DSURFACE_DESC desc = {};
        D3DLOCKED_RECT locked = {};
        if ((*texture)->GetLevelDesc(0, &desc) != D3D_OK ||
            (*texture)->LockRect(0, &locked, nullptr, 0) != D3D_OK || locked.pBits == nullptr) {
          fail(r, SceneFault::kDeviceFailure, "the texture cannot be locked");
          return -1;
        }
        // Rows go `stride` apart: the pitch rounded down to whole texels.
        const std::int64_t stride = locked.Pitch & ~3;
        // The rows must fit the locked pitch, and there must be at least h rows in level 0.
        bool ok = stride >= std::int64_t(w) * kTexelSize && desc.Height >= UINT(h);
        if (!ok) fail(r, SceneFault::kDeviceFailure, "the locked texture is too small");
        // Reads one row at a time, because the pitch can exceed w texels. Rows after a failed read
        // are not touched.
        for (std::int32_t y = 0; ok && y < h; ++y) {
          ok = readBytes(r, static_cast<std::uint8_t*>(locked.pBits) + y * stride,
                         static_cast<std::uint32_t>(w) * kTexelSize);
        }
        (*texture)->UnlockRect(0);
        return ok ? chunkSize : -1;
      }
      default:
        return skip(r, chunkSize);
    }
  });
}

// Two chunks share a handler: TEX and TTEX each fill their own texture slot. Inside readTexture,
// TEX instead carries the texel data.
Consumed readSurface(Reading& r, std::int32_t size, Surface* surface) {
  return walkChunks(r, size, false, [&](std::uint32_t tag, std::int32_t chunkSize) -> Consumed {
    switch (tag) {
      case kTagName:
        return readName(r, chunkSize, &surface->name);
      case kTagStyp:
        return readU32Value(r, chunkSize, &surface->shadingType);
      case kTagBldm:
        return readU32Value(r, chunkSize, &surface->blendMode);
      case kTagDiff:
        return readFloats(r, chunkSize, surface->diffuse, 4);
      case kTagEmsv:
        return readFloatValue(r, chunkSize, &surface->emissive);
      case kTagSpec:
        return readFloatValue(r, chunkSize, &surface->specular);
      case kTagPowr:
        return readFloatValue(r, chunkSize, &surface->specularPower);
      case kTagSide:
        return readU32Value(r, chunkSize, &surface->doubleSided);
      case kTagTex:
        return readTexture(r, chunkSize, &surface->texture, &surface->textureWidth,
                           &surface->textureHeight);
      case kTagTtex:
        return readTexture(r, chunkSize, &surface->toonTexture, &surface->toonWidth,
                           &surface->toonHeight);
      case kTagEdgc:
        return readFloats(r, chunkSize, surface->edgeColor, 4);
      case kTagEdgs:
        return readFloatValue(r, chunkSize, &surface->edgeSize);
      default:
        return skip(r, chunkSize);
    }
  });
}

// Every record kind has its own write position. The walk is told the scene's total size, and a
// total of 0 or less reads no chunks.
bool readTopLevel(Reading& r, std::int32_t total, SceneData* scene) {
  WritePosition cameras;
  WritePosition lights;
  WritePosition layers;
  WritePosition motions;
  WritePosition surfaces;
  const Consumed used =
      walkChunks(r, total, true, [&](std::uint32_t tag, std::int32_t size) -> Consumed {
        switch (tag) {
          case kTagCamn:
            return readCount(r, size, &scene->cameraCount, &scene->cameras, &cameras);
          case kTagCam: {
            SceneCamera* camera = nextRecord(r, &cameras, scene->cameraCount, scene->cameras);
            return camera ? readCamera(r, size, camera) : -1;
          }
          case kTagLitn:
            return readCount(r, size, &scene->lightCount, &scene->lights, &lights);
          case kTagLigt:
            // One light; the bytes after the header are read as the next top-level chunk.
            return nextRecord(r, &lights, scene->lightCount, scene->lights) ? 0 : -1;
          case kTagLyrn:
            return readCount(r, size, &scene->layerCount, &scene->layers, &layers);
          case kTagLyer: {
            Layer* layer = nextRecord(r, &layers, scene->layerCount, scene->layers);
            return layer ? readLayer(r, size, layer) : -1;
          }
          case kTagMotn:
            return readCount(r, size, &scene->motionCount, &scene->motions, &motions);
          case kTagMoti: {
            Motion* motion = nextRecord(r, &motions, scene->motionCount, scene->motions);
            return motion ? readMotion(r, size, motion) : -1;
          }
          case kTagSrfn:
            return readCount(r, size, &scene->surfaceCount, &scene->surfaces, &surfaces);
          case kTagSurf: {
            Surface* surface = nextRecord(r, &surfaces, scene->surfaceCount, scene->surfaces);
            return surface ? readSurface(r, size, surface) : -1;
          }
          default:
            return skip(r, size);
        }
      });
  // Records filled before a fault stay in scene.
  return used >= 0;
}

// kNoIndex always passes, and so does any index when the scene has no motions.
bool motionIndexValid(const SceneData* scene, std::uint16_t index) {
  return index == kNoIndex || scene->motionCount == 0 || index < scene->motionCount;
}

template <typename T>
void releaseArray(T** array) {
  delete[] * array;
  *array = nullptr;
}

// Closes the reader and returns -1, for the paths that fail after it is open.
int closeAndFail(StreamReader* reader) {
  reader->close();
  return -1;
}

}  // namespace

// Uses the buffered bytes first. The rest is skipped with a relative seek (origin 1) when the
// callbacks provide one, or else read in blocks of 4096 bytes and dropped. Example: 100 bytes
// buffered and n = 5000 leaves 4900 to seek past.
int skipBytes(StreamReader* reader, std::int64_t n) {
  if (n < 0) return -1;
  const std::int64_t held = std::int64_t(reader->fill) - reader->position;
  if (n <= held) {
    reader->position += static_cast<std::uint32_t>(n);
    return 0;
  }
  std::int64_t remaining = n - held;
  // The buffer is emptied before seeking, so that the next read comes from the new position.
  reader->discardBuffered();
  if (reader->callbacks.seek != nullptr &&
      reader->callbacks.seek(reader->user, remaining, 1) == 0) {
    return 0;
  }
  // A set that cannot seek: read the bytes and drop them.
  std::uint8_t scratch[4096];
  while (remaining > 0) {
    const auto want = static_cast<std::uint32_t>(remaining < 4096 ? remaining : 4096);
    // A short read here means the stream ended inside the skipped bytes.
    if (reader->read(scratch, want) != want) return -1;
    remaining -= want;
  }
  return 0;
}

// Checks every stored index against the counts and returns 0 or -1, recording the first fault.
// Only camera 0 is checked, and strictly against motionCount: there is no kNoIndex exception, so a
// camera with no motions is refused.
int validateScene(const SceneData* scene, SceneReadStatus* status) {
  constexpr SceneFault kRange = SceneFault::kIndexOutOfRange;
  if (scene->cameraCount > 0 && scene->cameras[0].motionIndex >= scene->motionCount) {
    return refuse(status, kRange, "camera 0: motion %u of %u",
                  unsigned(scene->cameras[0].motionIndex), unsigned(scene->motionCount));
  }
  for (unsigned l = 0; l < scene->layerCount; ++l) {
    const Layer& layer = scene->layers[l];
    if (!motionIndexValid(scene, layer.motionIndex)) {
      return refuse(status, kRange, "layer %u: motion %u of %u", l, unsigned(layer.motionIndex),
                    unsigned(scene->motionCount));
    }
    for (unsigned k = 0; k < layer.linkCount; ++k) {
      if (!motionIndexValid(scene, layer.links[k].motionIndex)) {
        return refuse(status, kRange, "layer %u link %u: motion %u of %u", l, k,
                      unsigned(layer.links[k].motionIndex), unsigned(scene->motionCount));
      }
    }
    for (unsigned m = 0; m < layer.meshCount; ++m) {
      // Surface indices are checked strictly too, so every mesh needs a surface in range.
      if (layer.meshes[m].surfaceIndex >= scene->surfaceCount) {
        return refuse(status, kRange, "layer %u mesh %u: surface %u of %u", l, m,
                      unsigned(layer.meshes[m].surfaceIndex), unsigned(scene->surfaceCount));
      }
    }
  }
  // When the morph target layer exists, it needs at least as many meshes as the base layer.
  if (scene->layerCount > kMorphTargetLayer &&
      scene->layers[kMorphTargetLayer].meshCount < scene->layers[kMorphBaseLayer].meshCount) {
    return refuse(status, kRange, "morph target layer %u has %u meshes for %u of layer %u",
                  unsigned(kMorphTargetLayer), unsigned(scene->layers[kMorphTargetLayer].meshCount),
                  unsigned(scene->layers[kMorphBaseLayer].meshCount), unsigned(kMorphBaseLayer));
  }
  const unsigned count = scene->motionCount;
  // Parents are range-checked first, because the cycle walk below indexes mark with them.
  for (unsigned i = 0; i < count; ++i) {
    const std::uint16_t parent = scene->motions[i].parentIndex;
    if (parent != kNoIndex && parent >= count) {
      return refuse(status, kRange, "motion %u: parent %u of %u", i, unsigned(parent), count);
    }
  }
  // Every chain must reach a root: mark the motions on the walk in progress, then
  // those known to reach one; meeting a mark of the walk in progress is a cycle.
  enum : std::uint8_t { kUnseen, kOnWalk, kRooted };
  // Allocates at least one byte, so that zero motions still give a valid array.
  std::uint8_t* mark = new (std::nothrow) std::uint8_t[count > 0 ? count : 1]();
  if (mark == nullptr) return refuse(status, SceneFault::kTooLarge, "out of memory");
  int result = 0;
  for (unsigned i = 0; i < count && result == 0; ++i) {
    unsigned q = i;
    // Walks up the parents, marking each unseen motion as on the walk. Example: 0 to 1 to 2 to
    // kNoIndex marks 0, 1 and 2. A chain 0 to 1 to 0 stops at 0, which is still on the walk, and
    // is reported as a cycle.
    while (q != kNoIndex && mark[q] == kUnseen) {
      mark[q] = kOnWalk;
      q = scene->motions[q].parentIndex;
    }
    if (q != kNoIndex && mark[q] == kOnWalk) {
      result = refuse(status, SceneFault::kParentCycle, "motion %u: its parents form a cycle", i);
    }
    // Marks the motions just walked as rooted, so later walks stop as soon as they reach them;
    // each motion is walked at most once.
    for (q = i; q != kNoIndex && mark[q] == kOnWalk; q = scene->motions[q].parentIndex) {
      mark[q] = kRooted;
    }
  }
  delete[] mark;
  return result;
}

int readScene(StreamReader* reader, IDirect3DDevice9* device, SceneData* scene,
              SceneReadStatus* status) {
  // Resets the status, so that only a fault from this read can appear in it.
  if (status != nullptr) *status = SceneReadStatus{};
  if (reader->buffer == nullptr) {
    refuse(status, SceneFault::kOpenFailed, "the reader holds no buffer");
    return closeAndFail(reader);
  }
  std::uint8_t magic[4] = {};
  // The magic is read directly, outside the byte counting; the offset and bytesRead are set to 4
  // just below to account for it.
  if (reader->read(magic, 4) != 4 || littleEndian32(magic) != kSceneMagic) {
    refuse(status, SceneFault::kNotAScene, "not a scene file (no \"3DML\" header)");
    return closeAndFail(reader);
  }
  Reading r{reader, device, status};
  r.offset = r.bytesRead = 4;
  std::uint32_t total = 0;
  // The 32-bit total follows the magic; it is treated as signed when passed to readTopLevel.
  if (!readU32(r, &total)) return closeAndFail(reader);
  // A total of 0 or less holds no chunks: an empty scene.
  const bool read = readTopLevel(r, static_cast<std::int32_t>(total), scene);
  // The reader is closed once the chunks are read, before validation, on success and failure
  // alike.
  reader->close();
  // On failure the partly built scene stays in place; loadSceneFile and loadSceneStream free it at
  // the start of their next call.
  if (!read || validateScene(scene, status) != 0) return -1;
  // Parent pointers are set only after validation has shown every parent is in range.
  // prepareMotion runs once for each motion, after its parent is linked.
  for (unsigned i = 0; i < scene->motionCount; ++i) {
    Motion& motion = scene->motions[i];
    motion.parent = motion.parentIndex == kNoIndex ? nullptr : &scene->motions[motion.parentIndex];
    prepareMotion(&motion);
  }
  return 0;
}

// Frees any earlier scene before opening, so that a failed load leaves no records from the
// previous one.
int loadSceneFile(SceneData* scene, IDirect3DDevice9* device, const char* fileName,
                  SceneReadStatus* status) {
  if (status != nullptr) *status = SceneReadStatus{};
  releaseScene(scene);
  StreamReader reader;
  if (reader.openFile(fileName) != 0) {
    // A null from openRefusal is reported as a missing file; anything else is given as the reason
    // the file could not be opened.
    const char* why = openRefusal(errno);
    if (!why) return refuse(status, SceneFault::kNotFound, "no file \"%s\"", fileName);
    return refuse(status, SceneFault::kOpenFailed, "cannot open \"%s\": %s", fileName, why);
  }
  if (reader.allocateBuffer() != 0) {
    refuse(status, SceneFault::kTooLarge, "no memory for the read buffer");
    return closeAndFail(&reader);
  }
  return readScene(&reader, device, scene, status);
}

// Reads the same format as loadSceneFile, but through the caller's callbacks and user pointer.
int loadSceneStream(SceneData* scene, IDirect3DDevice9* device, const StreamCallbacks& callbacks,
                    void* user, SceneReadStatus* status) {
  if (status != nullptr) *status = SceneReadStatus{};
  releaseScene(scene);
  StreamReader reader;
  reader.attach(callbacks, user);
  if (reader.allocateBuffer() != 0) {
    refuse(status, SceneFault::kTooLarge, "no memory for the read buffer");
    return closeAndFail(&reader);
  }
  return readScene(&reader, device, scene, status);
}

// Tries the loose file first, then the entry of the same name in the mounted archive. A missing
// loose file is not reported, but any other refusal is. When both fail, reportOpenFailure is
// called as well.
int loadScene(IDirect3DDevice9* device, SceneData* scene) {
  SceneReadStatus status;
  if (loadSceneFile(scene, device, kSceneFileName, &status) == 0) return 0;
  if (status.fault != SceneFault::kNotFound) {
    reportRefusedFile(kSceneFileName, nullptr, status.message);
  }
  PackArchive* archive = mountedArchive();
  PackCursor cursor = {};
  // findEntry returning 0 is taken as the entry being found; the cursor then locates it for
  // PackSourceCallbacks.
  if (archive != nullptr && findEntry(*archive, &cursor, kSceneFileName) == 0) {
    PackSource source;
    source.kind = kPackSourceEntry;
    source.archive = archive;
    source.cursor = cursor;
    if (loadSceneStream(scene, device, PackSourceCallbacks, &source, &status) == 0) return 0;
    reportRefusedFile(kSceneFileName, kArchiveFileName, status.message);
  }
  reportOpenFailure(kSceneFileName);
  return -1;
}

// Every array is walked only if its pointer is non-null. Each pointer is then nulled and each
// count zeroed, so a second call frees nothing twice. Device buffers and textures are released,
// not deleted.
void releaseScene(SceneData* scene) {
  for (unsigned l = 0; scene->layers != nullptr && l < scene->layerCount; ++l) {
    Layer& layer = scene->layers[l];
    releaseArray(&layer.name);
    for (unsigned m = 0; layer.meshes != nullptr && m < layer.meshCount; ++m) {
      Mesh& mesh = layer.meshes[m];
      if (mesh.vertexBuffer != nullptr) mesh.vertexBuffer->Release();
      if (mesh.indexBuffer != nullptr) mesh.indexBuffer->Release();
      mesh.vertexBuffer = nullptr;
      mesh.indexBuffer = nullptr;
    }
    releaseArray(&layer.meshes);
    layer.meshCount = 0;
    for (unsigned b = 0; layer.bones != nullptr && b < layer.boneCount; ++b) {
      releaseArray(&layer.bones[b].name);
    }
    releaseArray(&layer.bones);
    layer.boneCount = 0;
    releaseArray(&layer.links);
    layer.linkCount = 0;
  }
  releaseArray(&scene->layers);
  scene->layerCount = 0;

  for (unsigned i = 0; scene->motions != nullptr && i < scene->motionCount; ++i) {
    Motion& motion = scene->motions[i];
    // Each envelope's keys and segments are freed before the motion is reset.
    for (Envelope& envelope : motion.envelopes) {
      releaseArray(&envelope.keys);
      releaseArray(&envelope.segments);
      envelope.keyCount = 0;
    }
    // The reset also clears the parent pointer set by readScene.
    motion = Motion{};
  }
  releaseArray(&scene->motions);
  scene->motionCount = 0;

  for (unsigned i = 0; scene->surfaces != nullptr && i < scene->surfaceCount; ++i) {
    Surface& surface = scene->surfaces[i];
    releaseArray(&surface.name);
    if (surface.texture != nullptr) surface.texture->Release();
    if (surface.toonTexture != nullptr) surface.toonTexture->Release();
    surface.texture = nullptr;
    surface.toonTexture = nullptr;
  }
  releaseArray(&scene->surfaces);
  scene->surfaceCount = 0;

  for (unsigned i = 0; scene->cameras != nullptr && i < scene->cameraCount; ++i) {
    releaseArray(&scene->cameras[i].name);
  }
  releaseArray(&scene->cameras);
  scene->cameraCount = 0;

  // Lights own no names or device objects, so only their array is freed.
  releaseArray(&scene->lights);
  scene->lightCount = 0;
}
