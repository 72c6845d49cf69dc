// The one place that sets GL state: each function sends its call only when the value
// differs from what GL holds, and counts every call it makes. GL calls that are not
// state (draws, uploads, object creation) are made elsewhere and counted with
// countCalls.
#pragma once

#include <array>

#include "platform/d3d9/gl/gl_state.h"

namespace tolvanne::d3d9::glcache {

inline void countCalls(GlCache& cache, int calls = 1) {
  cache.calls.sincePresent += static_cast<std::uint64_t>(calls);
  cache.calls.total += static_cast<std::uint64_t>(calls);
}

// The calls themselves, for the functions below once they know that GL's value differs.
// flag: flagOf(cache, cap), which the caller found.
void sendEnabled(GlCache& cache, GLenum cap, bool enabled, std::int8_t* flag);
void sendProgram(GlCache& cache, GLuint program);
void sendVertexArray(GlCache& cache, GLuint vertexArray);
void sendFramebuffer(GlCache& cache, GLenum target, GLuint framebuffer);
void sendTexture(GlCache& cache, int unit, GLuint texture);
void sendSampler(GlCache& cache, int unit, GLuint sampler);

// The flag that GlCache keeps for a capability, or null for one it does not keep.
inline std::int8_t* flagOf(GlCache& cache, GLenum cap) {
  switch (cap) {
    case GL_DEPTH_TEST:
      return &cache.depthTest;
    case GL_BLEND:
      return &cache.blend;
    case GL_CULL_FACE:
      return &cache.cullFace;
    case GL_DITHER:
      return &cache.dither;
    case GL_MULTISAMPLE:
      return &cache.multisample;
    case GL_SCISSOR_TEST:
      return &cache.scissorTest;
    default:
      return nullptr;
  }
}

// cap: GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE, GL_DITHER, GL_MULTISAMPLE or GL_SCISSOR_TEST.
inline void setEnabled(GlCache& cache, GLenum cap, bool enabled) {
  std::int8_t* flag = flagOf(cache, cap);
  if (flag && *flag == (enabled ? 1 : 0)) return;
  sendEnabled(cache, cap, enabled, flag);
}
void setDepthMask(GlCache& cache, bool write);
void setDepthFunc(GlCache& cache, GLenum func);
void setBlendFunc(GlCache& cache, GLenum source, GLenum destination);
void setBlendEquation(GlCache& cache, GLenum equation);
void setCullFace(GlCache& cache, GLenum face);
void setViewport(GlCache& cache, GLint x, GLint y, GLint width, GLint height);
void setScissor(GlCache& cache, GLint x, GLint y, GLint width, GLint height);
void setDepthRange(GlCache& cache, float nearValue, float farValue);
void setClearColor(GlCache& cache, const std::array<float, 4>& color);
void setClearDepth(GlCache& cache, float depth);
// pname: GL_UNPACK_ROW_LENGTH, GL_UNPACK_ALIGNMENT or GL_PACK_ALIGNMENT.
void setPixelStore(GlCache& cache, GLenum pname, GLint value);

inline void useProgram(GlCache& cache, GLuint program) {
  if (cache.program != program) sendProgram(cache, program);
}
inline void bindVertexArray(GlCache& cache, GLuint vertexArray) {
  if (cache.vertexArray != vertexArray) sendVertexArray(cache, vertexArray);
}
// target: GL_ARRAY_BUFFER or GL_COPY_WRITE_BUFFER (element buffers belong to the
// vertex array and are bound by its owner).
void bindBuffer(GlCache& cache, GLenum target, GLuint buffer);
// target: GL_DRAW_FRAMEBUFFER or GL_READ_FRAMEBUFFER.
inline void bindFramebuffer(GlCache& cache, GLenum target, GLuint framebuffer) {
  const GLuint held = target == GL_READ_FRAMEBUFFER ? cache.readFramebuffer : cache.drawFramebuffer;
  if (held != framebuffer) sendFramebuffer(cache, target, framebuffer);
}
void bindRenderbuffer(GlCache& cache, GLuint renderbuffer);
inline void bindTexture(GlCache& cache, int unit, GLuint texture) {
  if (cache.textures[static_cast<std::size_t>(unit)] != texture) sendTexture(cache, unit, texture);
}
inline void bindSampler(GlCache& cache, int unit, GLuint sampler) {
  if (cache.samplers[static_cast<std::size_t>(unit)] != sampler) sendSampler(cache, unit, sampler);
}
// Sends the parameters of a sampler object that differ from those it holds.
void setSamplerParameters(GlCache& cache, GLuint sampler, SamplerParameters& held,
                          const SamplerParameters& wanted);

// Uniforms of a program, sent (with the program made current) only when the value
// differs from the one held for it. A location of -1 sends nothing.
void setUniform(GlCache& cache, GLuint program, GLint location, GLint value, GLint& held);
void setUniform(GlCache& cache, GLuint program, GLint location, const std::array<GLint, 3>& value,
                std::array<GLint, 3>& held);
void setUniform(GlCache& cache, GLuint program, GLint location, const std::array<float, 4>& value,
                std::array<float, 4>& held);

// Deletes GL objects; bindings of a deleted name fall back as GL's do.
void deleteBuffer(GlCache& cache, GLuint buffer);
void deleteTexture(GlCache& cache, GLuint texture);
void deleteVertexArray(GlCache& cache, GLuint vertexArray);
void deleteProgram(GlCache& cache, GLuint program);
void deleteFramebuffer(GlCache& cache, GLuint framebuffer);
void deleteRenderbuffer(GlCache& cache, GLuint renderbuffer);

}  // namespace tolvanne::d3d9::glcache
