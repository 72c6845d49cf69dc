// The cache that turns a vertex declaration plus the bound streams into a GL vertex array.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <unordered_map>

#include "platform/d3d9/gl/gl_state.h"
#include "platform/d3d9/vertex_buffer.h"
#include "platform/d3d9/vertex_declaration.h"

namespace tolvanne::d3d9 {

struct VertexArrayKey {
  struct Stream {
    std::uint64_t buffer = 0;  // serial of the vertex buffer
    UINT offset = 0;
    UINT stride = 0;
    bool operator==(const Stream&) const = default;
  };
  std::uint64_t declaration = 0;
  std::uint32_t streamMask = 0;                // the declaration's streams
  std::array<Stream, kStreamCount> streams{};  // zero outside the mask

  // Compares the declaration and the streams it reads.
  bool operator==(const VertexArrayKey& other) const;
};

struct VertexArrayKeyHash {
  std::size_t operator()(const VertexArrayKey& key) const;
};

struct CachedVertexArray {
  GLuint name = 0;
  std::uint64_t elementBuffer = 0;  // serial of the index buffer bound to it; 0 none
};

struct VertexArrayCache {
  using Entry = std::pair<const VertexArrayKey, CachedVertexArray>;
  std::unordered_map<VertexArrayKey, CachedVertexArray, VertexArrayKeyHash> entries;
  VertexArrayKey probe;  // the key of the latest lookup
  // Entries found lately, by declaration and first buffer: most draws find theirs here
  // without hashing. Valid while `generation` is unchanged (it rises when entries go).
  struct Recent {
    Entry* entry = nullptr;
    std::uint64_t generation = 0;
  };
  std::array<Recent, 256> recent{};
  std::uint64_t generation = 1;
};

// Components, GL type and normalisation of a declaration type; false when unknown.
bool glAttributeFormat(BYTE type, GLint* size, GLenum* glType, GLboolean* normalised);

// The slot of VertexArrayCache::recent for a declaration and its first stream's buffer.
inline std::size_t recentSlot(std::uint64_t declaration, std::uint64_t buffer) {
  return static_cast<std::size_t>(((declaration << 32) ^ buffer) * 0x9E3779B97F4A7C15ull >> 56);
}

// True when the key is the declaration's over the bound streams.
inline bool keyOf(const VertexArrayKey& key, const VertexDeclaration& declaration,
                  const std::array<StreamSource, kStreamCount>& streams) {
  if (key.declaration != declaration.serial() || key.streamMask != declaration.streamMask()) {
    return false;
  }
  for (std::uint32_t mask = key.streamMask; mask != 0; mask &= mask - 1) {
    const auto stream = static_cast<std::size_t>(std::countr_zero(mask));
    const StreamSource& source = streams[stream];
    const VertexArrayKey::Stream& held = key.streams[stream];
    if (held.buffer != source.buffer->serial() || held.offset != source.offset ||
        held.stride != source.stride) {
      return false;
    }
  }
  return true;
}

// vertexArrayFor when the recent slot does not hold it: by the hash table, or made.
CachedVertexArray& findVertexArray(GlCache& cache, VertexArrayCache& arrays,
                                   VertexArrayCache::Recent& recent,
                                   const VertexDeclaration& declaration,
                                   const std::array<StreamSource, kStreamCount>& streams);

// The vertex array of the declaration over the bound streams, made (and left bound) on
// first use. Every stream that the declaration reads must hold a buffer (the device
// checked them). The entry stays where it is until the forget functions below drop it.
inline CachedVertexArray& vertexArrayFor(GlCache& cache, VertexArrayCache& arrays,
                                         const VertexDeclaration& declaration,
                                         const std::array<StreamSource, kStreamCount>& streams) {
  const std::uint32_t mask = declaration.streamMask();
  const std::uint64_t firstBuffer =
      mask ? streams[static_cast<std::size_t>(std::countr_zero(mask))].buffer->serial() : 0;
  VertexArrayCache::Recent& recent = arrays.recent[recentSlot(declaration.serial(), firstBuffer)];
  if (recent.generation == arrays.generation && keyOf(recent.entry->first, declaration, streams)) {
    return recent.entry->second;
  }
  return findVertexArray(cache, arrays, recent, declaration, streams);
}

// The same entry, always by the hash table (vertexArrayFor looks among the recent ones
// first).
VertexArrayCache::Entry& lookUpVertexArray(GlCache& cache, VertexArrayCache& arrays,
                                           const VertexDeclaration& declaration,
                                           const std::array<StreamSource, kStreamCount>& streams);

// Drops the vertex arrays that use a declaration or a buffer (by serial).
void forgetDeclarationArrays(GlCache& cache, VertexArrayCache& arrays, std::uint64_t declaration);
void forgetBufferArrays(GlCache& cache, VertexArrayCache& arrays, std::uint64_t buffer);
void destroyVertexArrays(GlCache& cache, VertexArrayCache& arrays);

}  // namespace tolvanne::d3d9
