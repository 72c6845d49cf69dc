/*
 * Turns a vertex declaration plus the bound stream sources into a GL vertex array object, made on
 * first use. Arrays are kept in a hash table keyed by the declaration's serial and, for each
 * stream it reads, the buffer's serial, offset and stride. Each lookup refills the cache's probe
 * key and searches the table, and findVertexArray then points a recent slot at the entry, stamped
 * with the current generation. The forget and destroy functions delete GL arrays and raise the
 * generation, which invalidates every recent pointer at once.
 */
#include "platform/d3d9/gl/vertex_arrays.h"

#include <bit>

#include "platform/d3d9/gl/gl_state_cache.h"
#include "platform/d3d9/vertex_attributes.h"
#include "platform/d3d9/vertex_buffer.h"
#include "platform/d3d9/vertex_declaration.h"

namespace tolvanne::d3d9 {

// type and normalised are set before the switch, so the float cases only need to write size. An
// unknown type returns false and leaves size unwritten. GL accepts GL_BGRA as the size only with
// GL_UNSIGNED_BYTE and normalisation.
bool glAttributeFormat(BYTE type, GLint* size, GLenum* glType, GLboolean* normalised) {
  *glType = GL_FLOAT;
  *normalised = GL_FALSE;
  switch (type) {
    case D3DDECLTYPE_FLOAT1:
      *size = 1;
      return true;
    case D3DDECLTYPE_FLOAT2:
      *size = 2;
      return true;
    case D3DDECLTYPE_FLOAT3:
      *size = 3;
      return true;
    case D3DDECLTYPE_FLOAT4:
      *size = 4;
      return true;
    case D3DDECLTYPE_D3DCOLOR:
      // A8R8G8B8 words are B, G, R, A in memory.
      *size = GL_BGRA;
      *glType = GL_UNSIGNED_BYTE;
      *normalised = GL_TRUE;
      return true;
    default:
      return false;
  }
}

bool VertexArrayKey::operator==(const VertexArrayKey& other) const {
  if (declaration != other.declaration || streamMask != other.streamMask) return false;
  // mask &= mask - 1 clears the lowest set bit, so for mask 0b101 only streams 0 and 2 are
  // compared; equal masks were already checked above.
  for (std::uint32_t mask = streamMask; mask != 0; mask &= mask - 1) {
    const auto stream = static_cast<std::size_t>(std::countr_zero(mask));
    if (!(streams[stream] == other.streams[stream])) return false;
  }
  return true;
}

std::size_t VertexArrayKeyHash::operator()(const VertexArrayKey& key) const {
  // Only masked streams are mixed in, as in operator==, so equal keys always hash alike.
  std::uint64_t hash = key.declaration * 0x9E3779B97F4A7C15ull;
  for (std::uint32_t mask = key.streamMask; mask != 0; mask &= mask - 1) {
    const VertexArrayKey::Stream& stream = key.streams[std::countr_zero(mask)];
    hash = (hash ^ stream.buffer) * 0x100000001B3ull;
    hash = (hash ^ ((static_cast<std::uint64_t>(stream.offset) << 32) | stream.stride)) *
           0x100000001B3ull;
  }
  return static_cast<std::size_t>(hash ^ (hash >> 29));
}

// Pointers to unordered_map elements survive rehashing and are lost only by erasure. This is why
// the forget functions raise the generation when they erase.
CachedVertexArray& findVertexArray(GlCache& cache, VertexArrayCache& arrays,
                                   VertexArrayCache::Recent& recent,
                                   const VertexDeclaration& declaration,
                                   const std::array<StreamSource, kStreamCount>& streams) {
  recent.entry = &lookUpVertexArray(cache, arrays, declaration, streams);
  recent.generation = arrays.generation;
  return recent.entry->second;
}

VertexArrayCache::Entry& lookUpVertexArray(GlCache& cache, VertexArrayCache& arrays,
                                           const VertexDeclaration& declaration,
                                           const std::array<StreamSource, kStreamCount>& streams) {
  // Clearing the previous lookup's streams keeps the probe zero outside its mask. Stored keys are
  // copies of the probe, and forgetBufferArrays reads every stream slot.
  VertexArrayKey& key = arrays.probe;
  for (std::uint32_t mask = key.streamMask; mask != 0; mask &= mask - 1) {
    key.streams[std::countr_zero(mask)] = {};
  }
  key.declaration = declaration.serial();
  key.streamMask = declaration.streamMask();
  for (std::uint32_t mask = key.streamMask; mask != 0; mask &= mask - 1) {
    const auto stream = static_cast<std::size_t>(std::countr_zero(mask));
    const StreamSource& source = streams[stream];
    key.streams[stream] = {source.buffer->serial(), source.offset, source.stride};
  }
  auto found = arrays.entries.find(key);
  if (found != arrays.entries.end()) return *found;

  CachedVertexArray created;
  glGenVertexArrays(1, &created.name);
  glcache::countCalls(cache);
  glcache::bindVertexArray(cache, created.name);
  for (const D3DVERTEXELEMENT9& element : declaration.elements()) {
    const StreamSource& source = streams[element.Stream];
    GLint size = 0;
    GLenum type = 0;
    GLboolean normalised = GL_FALSE;
    glAttributeFormat(element.Type, &size, &type, &normalised);
    auto location = static_cast<GLuint>(attributeLocation(element.Usage, element.UsageIndex));
    // The stream offset plus the element offset gives the byte position in the bound buffer; for
    // example, 64 and 12 give 76, passed as the pointer argument.
    std::uintptr_t offset = static_cast<std::uintptr_t>(source.offset) + element.Offset;
    // glVertexAttribPointer captures whatever buffer is bound to GL_ARRAY_BUFFER at the call, so
    // the stream's buffer is bound for each element before the pointer is set.
    glcache::bindBuffer(cache, GL_ARRAY_BUFFER, static_cast<GLuint>(source.buffer->handle()));
    glVertexAttribPointer(location, size, type, normalised, static_cast<GLsizei>(source.stride),
                          reinterpret_cast<const void*>(offset));
    glEnableVertexAttribArray(location);
    glcache::countCalls(cache, 2);
  }
  // The probe key is copied into the table. The new array stays bound, and its elementBuffer
  // record starts at 0.
  return *arrays.entries.emplace(key, created).first;
}

void forgetDeclarationArrays(GlCache& cache, VertexArrayCache& arrays, std::uint64_t declaration) {
  for (auto entry = arrays.entries.begin(); entry != arrays.entries.end();) {
    if (entry->first.declaration == declaration) {
      glcache::deleteVertexArray(cache, entry->second.name);
      // erase returns the next iterator, so the loop advances by hand only in the else branch.
      entry = arrays.entries.erase(entry);
      ++arrays.generation;
    } else {
      ++entry;
    }
  }
}

void forgetBufferArrays(GlCache& cache, VertexArrayCache& arrays, std::uint64_t buffer) {
  for (auto entry = arrays.entries.begin(); entry != arrays.entries.end();) {
    bool uses = false;
    for (const VertexArrayKey::Stream& stream : entry->first.streams)
      uses |= stream.buffer == buffer;
    if (uses) {
      glcache::deleteVertexArray(cache, entry->second.name);
      entry = arrays.entries.erase(entry);
      ++arrays.generation;
      continue;
    }
    // Surviving arrays drop their record of this index buffer, so its serial no longer matches any
    // cached array.
    if (entry->second.elementBuffer == buffer) entry->second.elementBuffer = 0;
    ++entry;
  }
}

void destroyVertexArrays(GlCache& cache, VertexArrayCache& arrays) {
  for (auto& entry : arrays.entries) glcache::deleteVertexArray(cache, entry.second.name);
  arrays.entries.clear();
  ++arrays.generation;
}

}  // namespace tolvanne::d3d9
