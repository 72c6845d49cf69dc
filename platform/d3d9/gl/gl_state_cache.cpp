/*
 * Keeps the GlCache mirror of GL state and objects in step with the GL calls made here. The set
 * and bind functions compare the wanted value with the mirrored one and call GL only when they
 * differ; the send functions call GL without comparing, for callers that have already compared.
 * Every GL call made here adds to the cache's counters through countCalls. The delete functions
 * clear mirrored bindings of the deleted name, and setUniform first makes its program current,
 * because glUniform acts on the current program.
 */
#include "platform/d3d9/gl/gl_state_cache.h"

namespace tolvanne::d3d9::glcache {
namespace {

// Any target other than GL_READ_FRAMEBUFFER, GL_DRAW_FRAMEBUFFER included, maps to the draw slot.
GLuint* framebufferOf(GlCache& cache, GLenum target) {
  return target == GL_READ_FRAMEBUFFER ? &cache.readFramebuffer : &cache.drawFramebuffer;
}

// glBindTexture acts on the active unit, so texture binds switch it first. Unit 3 gives
// GL_TEXTURE0 + 3, and a unit that is already active costs no call.
void activateUnit(GlCache& cache, int unit) {
  GLenum wanted = GL_TEXTURE0 + static_cast<GLenum>(unit);
  if (cache.activeTexture == wanted) return;
  glActiveTexture(wanted);
  cache.activeTexture = wanted;
  countCalls(cache);
}

}  // namespace

// GL is called even when flag is null, meaning a capability GlCache does not keep; nothing is
// mirrored for it, so setEnabled sends every such request.
void sendEnabled(GlCache& cache, GLenum cap, bool enabled, std::int8_t* flag) {
  std::int8_t wanted = enabled ? 1 : 0;
  if (enabled) {
    glEnable(cap);
  } else {
    glDisable(cap);
  }
  if (flag) *flag = wanted;
  countCalls(cache);
}

void setDepthMask(GlCache& cache, bool write) {
  // Booleans are mirrored as 0 or 1, so the starting -1 matches neither and the first call always
  // reaches GL.
  std::int8_t wanted = write ? 1 : 0;
  if (cache.depthMask == wanted) return;
  glDepthMask(write ? GL_TRUE : GL_FALSE);
  cache.depthMask = wanted;
  countCalls(cache);
}

void setDepthFunc(GlCache& cache, GLenum func) {
  if (cache.depthFunc == func) return;
  glDepthFunc(func);
  cache.depthFunc = func;
  countCalls(cache);
}

void setBlendFunc(GlCache& cache, GLenum source, GLenum destination) {
  if (cache.blendSource == source && cache.blendDestination == destination) return;
  glBlendFunc(source, destination);
  cache.blendSource = source;
  cache.blendDestination = destination;
  countCalls(cache);
}

void setBlendEquation(GlCache& cache, GLenum equation) {
  if (cache.blendEquation == equation) return;
  glBlendEquation(equation);
  cache.blendEquation = equation;
  countCalls(cache);
}

void setCullFace(GlCache& cache, GLenum face) {
  if (cache.cullFaceMode == face) return;
  glCullFace(face);
  cache.cullFaceMode = face;
  countCalls(cache);
}

// The four values are compared together, so changing only the width still resends all four in one
// call.
void setViewport(GlCache& cache, GLint x, GLint y, GLint width, GLint height) {
  std::array<GLint, 4> wanted = {x, y, width, height};
  if (cache.viewport == wanted) return;
  glViewport(x, y, width, height);
  cache.viewport = wanted;
  countCalls(cache);
}

void setScissor(GlCache& cache, GLint x, GLint y, GLint width, GLint height) {
  std::array<GLint, 4> wanted = {x, y, width, height};
  if (cache.scissor == wanted) return;
  glScissor(x, y, width, height);
  cache.scissor = wanted;
  countCalls(cache);
}

void setDepthRange(GlCache& cache, float nearValue, float farValue) {
  std::array<float, 2> wanted = {nearValue, farValue};
  if (cache.depthRange == wanted) return;
  glDepthRange(nearValue, farValue);
  cache.depthRange = wanted;
  countCalls(cache);
}

void setClearColor(GlCache& cache, const std::array<float, 4>& color) {
  if (cache.clearColor == color) return;
  glClearColor(color[0], color[1], color[2], color[3]);
  cache.clearColor = color;
  countCalls(cache);
}

void setClearDepth(GlCache& cache, float depth) {
  if (cache.clearDepth == depth) return;
  glClearDepth(depth);
  cache.clearDepth = depth;
  countCalls(cache);
}

// GL_UNPACK_ROW_LENGTH and GL_UNPACK_ALIGNMENT have their own fields; every other pname is
// compared with, and stored in, packAlignment.
void setPixelStore(GlCache& cache, GLenum pname, GLint value) {
  GLint* held = pname == GL_UNPACK_ROW_LENGTH  ? &cache.unpackRowLength
                : pname == GL_UNPACK_ALIGNMENT ? &cache.unpackAlignment
                                               : &cache.packAlignment;
  if (*held == value) return;
  glPixelStorei(pname, value);
  *held = value;
  countCalls(cache);
}

// There is no comparison here because useProgram compares first. After deleteProgram resets the
// mirror to kUnknownName, the next use always reaches this call.
void sendProgram(GlCache& cache, GLuint program) {
  glUseProgram(program);
  cache.program = program;
  countCalls(cache);
}

void sendVertexArray(GlCache& cache, GLuint vertexArray) {
  glBindVertexArray(vertexArray);
  cache.vertexArray = vertexArray;
  countCalls(cache);
}

// GL_ARRAY_BUFFER has its own field, and any other target shares copyWriteBuffer; unlike the send
// functions, this one does its own comparison.
void bindBuffer(GlCache& cache, GLenum target, GLuint buffer) {
  GLuint& held = target == GL_ARRAY_BUFFER ? cache.arrayBuffer : cache.copyWriteBuffer;
  if (held == buffer) return;
  glBindBuffer(target, buffer);
  held = buffer;
  countCalls(cache);
}

void sendFramebuffer(GlCache& cache, GLenum target, GLuint framebuffer) {
  GLuint* held = framebufferOf(cache, target);
  glBindFramebuffer(target, framebuffer);
  *held = framebuffer;
  countCalls(cache);
}

void bindRenderbuffer(GlCache& cache, GLuint renderbuffer) {
  if (cache.renderbuffer == renderbuffer) return;
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  cache.renderbuffer = renderbuffer;
  countCalls(cache);
}

// The unit indexes the mirrored array, so it must be below kSamplerCount. With the active-unit
// switch, one bind can cost two counted GL calls.
void sendTexture(GlCache& cache, int unit, GLuint texture) {
  GLuint& held = cache.textures[static_cast<std::size_t>(unit)];
  activateUnit(cache, unit);
  glBindTexture(GL_TEXTURE_2D, texture);
  held = texture;
  countCalls(cache);
}

// glBindSampler takes the unit index directly, so no active-unit switch is needed.
void sendSampler(GlCache& cache, int unit, GLuint sampler) {
  GLuint& held = cache.samplers[static_cast<std::size_t>(unit)];
  glBindSampler(static_cast<GLuint>(unit), sampler);
  held = sampler;
  countCalls(cache);
}

// held is the caller's record of this sampler object's parameters. Each parameter that differs is
// sent on its own: a fresh SamplerParameters of -1 values sends all five, while a change to
// magFilter alone sends one call.
void setSamplerParameters(GlCache& cache, GLuint sampler, SamplerParameters& held,
                          const SamplerParameters& wanted) {
  if (held.minFilter != wanted.minFilter) {
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, wanted.minFilter);
    countCalls(cache);
  }
  if (held.magFilter != wanted.magFilter) {
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, wanted.magFilter);
    countCalls(cache);
  }
  if (held.wrapS != wanted.wrapS) {
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, wanted.wrapS);
    countCalls(cache);
  }
  if (held.wrapT != wanted.wrapT) {
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, wanted.wrapT);
    countCalls(cache);
  }
  if (held.border != wanted.border) {
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, wanted.border.data());
    countCalls(cache);
  }
  // The record is updated after the sends, so the next call compares against what GL now holds.
  held = wanted;
}

// The negative-location test comes first, so an inactive uniform never makes its program current.
// A program switch through useProgram is counted separately from the glUniform call.
void setUniform(GlCache& cache, GLuint program, GLint location, GLint value, GLint& held) {
  if (location < 0 || held == value) return;
  useProgram(cache, program);
  glUniform1i(location, value);
  held = value;
  countCalls(cache);
}

void setUniform(GlCache& cache, GLuint program, GLint location, const std::array<GLint, 3>& value,
                std::array<GLint, 3>& held) {
  if (location < 0 || held == value) return;
  useProgram(cache, program);
  glUniform3i(location, value[0], value[1], value[2]);
  held = value;
  countCalls(cache);
}

void setUniform(GlCache& cache, GLuint program, GLint location, const std::array<float, 4>& value,
                std::array<float, 4>& held) {
  if (location < 0 || held == value) return;
  useProgram(cache, program);
  glUniform4f(location, value[0], value[1], value[2], value[3]);
  held = value;
  countCalls(cache);
}

// Name 0 is skipped without a call. Matching mirrored bindings become 0, the value GL leaves bound
// in their place.
void deleteBuffer(GlCache& cache, GLuint buffer) {
  if (buffer == 0) return;
  glDeleteBuffers(1, &buffer);
  countCalls(cache);
  if (cache.arrayBuffer == buffer) cache.arrayBuffer = 0;
  if (cache.copyWriteBuffer == buffer) cache.copyWriteBuffer = 0;
}

// Every unit whose mirrored texture has this name becomes 0, not only the active unit.
void deleteTexture(GlCache& cache, GLuint texture) {
  if (texture == 0) return;
  glDeleteTextures(1, &texture);
  countCalls(cache);
  for (GLuint& held : cache.textures) {
    if (held == texture) held = 0;
  }
}

void deleteVertexArray(GlCache& cache, GLuint vertexArray) {
  if (vertexArray == 0) return;
  glDeleteVertexArrays(1, &vertexArray);
  countCalls(cache);
  if (cache.vertexArray == vertexArray) cache.vertexArray = 0;
}

void deleteProgram(GlCache& cache, GLuint program) {
  if (program == 0) return;
  glDeleteProgram(program);
  countCalls(cache);
  // A deleted program stays in use until another is made current, and its name may be
  // handed out again: the next use must be sent.
  if (cache.program == program) cache.program = GlCache::kUnknownName;
}

// Both the read and draw mirrors are checked, since one framebuffer may be bound to both targets.
void deleteFramebuffer(GlCache& cache, GLuint framebuffer) {
  if (framebuffer == 0) return;
  glDeleteFramebuffers(1, &framebuffer);
  countCalls(cache);
  if (cache.drawFramebuffer == framebuffer) cache.drawFramebuffer = 0;
  if (cache.readFramebuffer == framebuffer) cache.readFramebuffer = 0;
}

void deleteRenderbuffer(GlCache& cache, GLuint renderbuffer) {
  if (renderbuffer == 0) return;
  glDeleteRenderbuffers(1, &renderbuffer);
  countCalls(cache);
  if (cache.renderbuffer == renderbuffer) cache.renderbuffer = 0;
}

}  // namespace tolvanne::d3d9::glcache
