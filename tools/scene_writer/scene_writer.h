// Writing scene files: the chunk tree of the scene format, built in memory. Used by
// the tests and by the content builder; not part of the program.
//
// Chunks nest: beginChunk opens a container (its size is filled in by endChunk),
// the write* functions add whole chunks, and the raw functions add bytes without a
// header, for hand-made or deliberately broken files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "scene/scene_data.h"
#include "scene/scene_format.h"

struct SceneWriter {
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> open;  // offsets of the size fields of open containers
};

// A chunk given as its tag and payload, for LIGT's sub-chunks.
struct RawChunk {
  std::uint32_t tag;
  std::vector<std::uint8_t> payload;
};

// Starts a scene: the magic and a total that finishScene fills in.
SceneWriter beginScene();
// Closes any open container, sets the total to the bytes after the header and
// returns the file.
std::vector<std::uint8_t> finishScene(SceneWriter* writer);

void beginChunk(SceneWriter* writer, std::uint32_t tag);
void endChunk(SceneWriter* writer);

// Raw bytes, little-endian, no chunk header.
void writeBytes(SceneWriter* writer, const void* data, std::size_t size);
void writeU16(SceneWriter* writer, std::uint16_t value);
void writeU32(SceneWriter* writer, std::uint32_t value);
void writeI32(SceneWriter* writer, std::int32_t value);
void writeF32(SceneWriter* writer, float value);
// A chunk header with a size of the caller's choosing.
void writeChunkHeader(SceneWriter* writer, std::uint32_t tag, std::int32_t size);

// A value chunk: the low `byteCount` (1..4) bytes of value.
void writeValue(SceneWriter* writer, std::uint32_t tag, std::uint32_t value, int byteCount = 4);
void writeFloatValue(SceneWriter* writer, std::uint32_t tag, float value);
// A raw chunk.
void writeRaw(SceneWriter* writer, std::uint32_t tag, const void* data, std::size_t size);
// NAME with its terminating zero.
void writeName(SceneWriter* writer, const std::string& name);
// A fixed chunk of floats (BBOX, RSTP, RSTD, RSTL, PIVT, DIFF, EDGC).
void writeFloats(SceneWriter* writer, std::uint32_t tag, std::initializer_list<float> values);
void writeFloats(SceneWriter* writer, std::uint32_t tag, const float* values, int count);
// A fixed 2-byte index (PARN, the bone's MTNO).
void writeIndex(SceneWriter* writer, std::uint32_t tag, std::uint16_t index);
// IRMT: 16 floats, row 1 first.
void writeMatrix(SceneWriter* writer, std::uint32_t tag, const D3DXMATRIX& matrix);

// LIGT: the header, sized to the sub-chunks, then the sub-chunks as whole chunks.
// Their tags must not be top-level tags, since the reader meets them at the top level.
void writeLight(SceneWriter* writer, const std::vector<RawChunk>& subChunks = {});

// KEY with the keys in file layout, 34 bytes each.
void writeKeys(SceneWriter* writer, const EnvelopeKey* keys, std::size_t count);
// An envelope container: KEYN, KEY, PER and POST.
void writeEnvelope(SceneWriter* writer, std::uint32_t channelTag,
                   const std::vector<EnvelopeKey>& keys, std::uint16_t preBehavior,
                   std::uint16_t postBehavior);

// A texture container (TEX or TTEX of a surface): SIZE, then w x h texels of four bytes
// (blue, green, red, alpha), the top row first.
void writeTexture(SceneWriter* writer, std::uint32_t tag, std::int32_t width, std::int32_t height,
                  const std::vector<std::uint8_t>& bgra);

// A mesh container: VTXN, VTEX, POLN, POLY (three indices a triangle) and SFNO.
void writeMesh(SceneWriter* writer, const std::vector<MeshVertex>& vertices,
               const std::vector<std::uint16_t>& indices, std::uint16_t surfaceIndex);

// Writes the bytes to a file: true on success.
bool saveScene(const std::vector<std::uint8_t>& bytes, const std::string& path);
