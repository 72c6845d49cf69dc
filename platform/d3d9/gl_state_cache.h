// The one place that sets GL state: each function sends its call only when the value
// differs from what GL holds, and counts every call it makes. GL calls that are not
// state (draws, uploads, object creation) are made elsewhere and counted with
// countCalls.
#pragma once

#include <array>

#include "platform/d3d9/state.h"

namespace tolvanne::d3d9::glcache {

void countCalls(GlCache& cache, int calls = 1);

// cap: GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE, GL_DITHER, GL_MULTISAMPLE or GL_SCISSOR_TEST.
void setEnabled(GlCache& cache, GLenum cap, bool enabled);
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

void useProgram(GlCache& cache, GLuint program);
void bindVertexArray(GlCache& cache, GLuint vertexArray);
// target: GL_ARRAY_BUFFER or GL_COPY_WRITE_BUFFER (element buffers belong to the
// vertex array and are bound by its owner).
void bindBuffer(GlCache& cache, GLenum target, GLuint buffer);
// target: GL_DRAW_FRAMEBUFFER or GL_READ_FRAMEBUFFER.
void bindFramebuffer(GlCache& cache, GLenum target, GLuint framebuffer);
void bindRenderbuffer(GlCache& cache, GLuint renderbuffer);
void bindTexture(GlCache& cache, int unit, GLuint texture);
void bindSampler(GlCache& cache, int unit, GLuint sampler);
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
