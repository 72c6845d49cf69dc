// The cache that turns a vertex declaration plus the bound streams into a GL vertex array.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>

#include "platform/d3d9/gl/gl_state.h"

namespace tolvanne::d3d9 {

class VertexDeclaration;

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

// The vertex array of the declaration over the bound streams, made (and left bound) on
// first use. Every stream that the declaration reads must hold a buffer. The entry stays
// where it is until the forget functions below drop it.
CachedVertexArray& vertexArrayFor(GlCache& cache, VertexArrayCache& arrays,
                                  const VertexDeclaration& declaration,
                                  const std::array<StreamSource, kStreamCount>& streams);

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
