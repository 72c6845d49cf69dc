// Scene file writing: little-endian fields, containers sized when they close.
#include "tools/scene_writer/scene_writer.h"

#include <cstdio>
#include <cstring>

namespace {

// Builds a scene file in one growing byte buffer, writing every multi-byte field low byte first.
// Containers start with a zero size whose offset is pushed onto the writer's open stack; endChunk
// pops it and patchU32 overwrites it with the count of bytes written since, so containers close
// innermost first. Leaf chunks instead get a size computed up front from their payload. beginScene
// must run first, because finishScene patches the total at offset 4 and closes whatever is still
// open; saveScene then writes the finished buffer to disk.
void patchU32(std::vector<std::uint8_t>* bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

SceneWriter beginScene() {
  SceneWriter writer;
  writeU32(&writer, kSceneMagic);
  writeI32(&writer, 0);
  return writer;
}

std::vector<std::uint8_t> finishScene(SceneWriter* writer) {
  while (!writer->open.empty()) endChunk(writer);
  // Offset 4 is the zero that beginScene wrote after the 4-byte magic, so the total counts only
  // the bytes that follow the header.
  patchU32(&writer->bytes, 4, static_cast<std::uint32_t>(writer->bytes.size() - kSceneHeaderSize));
  return writer->bytes;
}

void beginChunk(SceneWriter* writer, std::uint32_t tag) {
  writeU32(writer, tag);
  // The recorded offset points at the size field, not the tag. If the buffer is empty, the tag
  // fills bytes 0 to 3 and the offset is 4; after a 10-byte payload, endChunk writes 18 - 4 - 4 =
  // 10.
  writer->open.push_back(writer->bytes.size());
  writeI32(writer, 0);
}

void endChunk(SceneWriter* writer) {
  // Each call must pair with an earlier beginChunk, since it takes the most recent open offset.
  const std::size_t at = writer->open.back();
  writer->open.pop_back();
  patchU32(&writer->bytes, at, static_cast<std::uint32_t>(writer->bytes.size() - at - 4));
}

void writeBytes(SceneWriter* writer, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  writer->bytes.insert(writer->bytes.end(), p, p + size);
}

void writeU16(SceneWriter* writer, std::uint16_t value) {
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(value),
                             static_cast<std::uint8_t>(value >> 8)};
  writeBytes(writer, b, 2);
}

void writeU32(SceneWriter* writer, std::uint32_t value) {
  std::uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(value >> (8 * i));
  writeBytes(writer, b, 4);
}

void writeI32(SceneWriter* writer, std::int32_t value) {
  writeU32(writer, static_cast<std::uint32_t>(value));
}

void writeF32(SceneWriter* writer, float value) {
  std::uint32_t bits;
  // Copies the float's bit pattern so the IEEE bytes are stored unchanged rather than a converted
  // integer.
  std::memcpy(&bits, &value, sizeof bits);
  writeU32(writer, bits);
}

void writeChunkHeader(SceneWriter* writer, std::uint32_t tag, std::int32_t size) {
  writeU32(writer, tag);
  writeI32(writer, size);
}

void writeValue(SceneWriter* writer, std::uint32_t tag, std::uint32_t value, int byteCount) {
  writeChunkHeader(writer, tag, byteCount);
  for (int i = 0; i < byteCount; ++i) {
    // Bytes past the fourth are written as zero. For example, value 258 with byteCount 2 writes 2
    // and then 1.
    const std::uint8_t b = static_cast<std::uint8_t>(i < 4 ? value >> (8 * i) : 0);
    writeBytes(writer, &b, 1);
  }
}

void writeFloatValue(SceneWriter* writer, std::uint32_t tag, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  writeValue(writer, tag, bits, 4);
}

void writeRaw(SceneWriter* writer, std::uint32_t tag, const void* data, std::size_t size) {
  writeChunkHeader(writer, tag, static_cast<std::int32_t>(size));
  writeBytes(writer, data, size);
}

void writeName(SceneWriter* writer, const std::string& name) {
  // The size includes one extra byte, so the zero that c_str places after the text is written too.
  writeRaw(writer, kTagName, name.c_str(), name.size() + 1);
}

void writeFloats(SceneWriter* writer, std::uint32_t tag, const float* values, int count) {
  writeChunkHeader(writer, tag, 4 * count);
  for (int i = 0; i < count; ++i) writeF32(writer, values[i]);
}

void writeFloats(SceneWriter* writer, std::uint32_t tag, std::initializer_list<float> values) {
  writeFloats(writer, tag, values.begin(), static_cast<int>(values.size()));
}

void writeIndex(SceneWriter* writer, std::uint32_t tag, std::uint16_t index) {
  writeChunkHeader(writer, tag, kIndexSize);
  writeU16(writer, index);
}

void writeMatrix(SceneWriter* writer, std::uint32_t tag, const D3DXMATRIX& matrix) {
  float values[16];
  // Flattens row by row, so i = 5 reads m[1][1].
  for (int i = 0; i < 16; ++i) values[i] = matrix.m[i / 4][i % 4];
  writeFloats(writer, tag, values, 16);
}

void writeLight(SceneWriter* writer, const std::vector<RawChunk>& subChunks) {
  std::size_t size = 0;
  // Counts a header plus payload for each sub-chunk, matching exactly what the writeRaw loop below
  // emits.
  for (const RawChunk& chunk : subChunks) size += kChunkHeaderSize + chunk.payload.size();
  writeChunkHeader(writer, kTagLigt, static_cast<std::int32_t>(size));
  for (const RawChunk& chunk : subChunks) {
    writeRaw(writer, chunk.tag, chunk.payload.data(), chunk.payload.size());
  }
}

void writeKeys(SceneWriter* writer, const EnvelopeKey* keys, std::size_t count) {
  writeChunkHeader(writer, kTagKey, static_cast<std::int32_t>(count * kEnvelopeKeySize));
  for (std::size_t i = 0; i < count; ++i) {
    writeF32(writer, keys[i].value);
    writeI32(writer, keys[i].time);
    writeU16(writer, keys[i].shape);
    for (float p : keys[i].params) writeF32(writer, p);
  }
}

void writeEnvelope(SceneWriter* writer, std::uint32_t channelTag,
                   const std::vector<EnvelopeKey>& keys, std::uint16_t preBehavior,
                   std::uint16_t postBehavior) {
  beginChunk(writer, channelTag);
  writeValue(writer, kTagKeyn, static_cast<std::uint32_t>(keys.size()));
  writeKeys(writer, keys.data(), keys.size());
  writeValue(writer, kTagPer, preBehavior);
  writeValue(writer, kTagPost, postBehavior);
  endChunk(writer);
}

void writeTexture(SceneWriter* writer, std::uint32_t tag, std::int32_t width, std::int32_t height,
                  const std::vector<std::uint8_t>& bgra) {
  beginChunk(writer, tag);
  // The SIZE payload is the two I32s written next, not bytes passed through writeRaw.
  writeChunkHeader(writer, kTagSize, kTextureSizeSize);
  writeI32(writer, width);
  writeI32(writer, height);
  writeRaw(writer, kTagTex, bgra.data(), bgra.size());
  endChunk(writer);
}

void writeMesh(SceneWriter* writer, const std::vector<MeshVertex>& vertices,
               const std::vector<std::uint16_t>& indices, std::uint16_t surfaceIndex) {
  beginChunk(writer, kTagMesh);
  writeValue(writer, kTagVtxn, static_cast<std::uint32_t>(vertices.size()));
  writeChunkHeader(writer, kTagVtex, static_cast<std::int32_t>(vertices.size() * kMeshVertexSize));
  for (const MeshVertex& v : vertices) {
    static_assert(sizeof(MeshVertex) == 20 * sizeof(float));
    float values[20];
    // Relies on the static_assert that MeshVertex is exactly 20 packed floats. Each float is then
    // written separately to keep the byte order little-endian.
    std::memcpy(values, &v, sizeof values);
    for (float f : values) writeF32(writer, f);
  }
  // Leftover indices beyond a multiple of three are dropped from both the count and the payload.
  // With 7 indices, POLN is 2, and the loop stops at i = 6 because 8 < 7 fails.
  writeValue(writer, kTagPoln, static_cast<std::uint32_t>(indices.size() / 3));
  writeChunkHeader(writer, kTagPoly, static_cast<std::int32_t>(indices.size() / 3 * kTriangleSize));
  for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
    for (std::size_t k = 0; k < 3; ++k) writeU16(writer, indices[i + k]);
  }
  writeValue(writer, kTagSfno, surfaceIndex);
  endChunk(writer);
}

bool saveScene(const std::vector<std::uint8_t>& bytes, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose can fail while flushing buffered data, so success needs both a complete fwrite and a
  // clean close.
  return std::fclose(file) == 0 && written;
}
