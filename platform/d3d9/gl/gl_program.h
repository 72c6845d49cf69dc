// Vertex programs on GL: the program linked with the fixed-function pixel stage, its
// uniforms as GL reports them, and the upload of the values a program changed.
#pragma once

#include <string>
#include <vector>

#include "platform/d3d9/backend.h"
#include "platform/d3d9/gl/fixed_function.h"
#include "platform/d3d9/gl/gl_state_cache.h"
#include "platform/d3d9/vertex_program_internal.h"

namespace tolvanne::d3d9 {

struct GlProgram {
  // A uniform, in the order of the program's layout: its GL type and one location per
  // element.
  struct Uniform {
    GLenum type = 0;
    std::vector<GLint> locations;
  };
  LinkedProgram linked;
  std::vector<Uniform> uniforms;
};

// Links the GLSL and lists its uniforms (those of the device excepted), packed one after
// another in the program's storage. Null, with the compiler's or linker's words in *log.
GlProgram* linkGlProgram(GlCache& cache, const FixedFunction& fixed, const std::string& glsl,
                         ProgramLayout* layout, std::string* log);
void destroyGlProgram(GlCache& cache, GlProgram* program);

// One glUniform* call of a GL float type.
inline void sendUniform(GLenum type, GLint location, GLsizei count, const float* values) {
  switch (type) {
    case GL_FLOAT:
      glUniform1fv(location, count, values);
      break;
    case GL_FLOAT_VEC2:
      glUniform2fv(location, count, values);
      break;
    case GL_FLOAT_VEC3:
      glUniform3fv(location, count, values);
      break;
    case GL_FLOAT_VEC4:
      glUniform4fv(location, count, values);
      break;
    case GL_FLOAT_MAT2:
      glUniformMatrix2fv(location, count, GL_FALSE, values);
      break;
    case GL_FLOAT_MAT3:
      glUniformMatrix3fv(location, count, GL_FALSE, values);
      break;
    case GL_FLOAT_MAT4:
      glUniformMatrix4fv(location, count, GL_FALSE, values);
      break;
    case GL_FLOAT_MAT2x3:
      glUniformMatrix2x3fv(location, count, GL_FALSE, values);
      break;
    case GL_FLOAT_MAT2x4:
      glUniformMatrix2x4fv(location, count, GL_FALSE, values);
      break;
    case GL_FLOAT_MAT3x2:
      glUniformMatrix3x2fv(location, count, GL_FALSE, values);
      break;
    case GL_FLOAT_MAT3x4:
      glUniformMatrix3x4fv(location, count, GL_FALSE, values);
      break;
    case GL_FLOAT_MAT4x2:
      glUniformMatrix4x2fv(location, count, GL_FALSE, values);
      break;
    case GL_FLOAT_MAT4x3:
      glUniformMatrix4x3fv(location, count, GL_FALSE, values);
      break;
    default:
      break;
  }
}

// Sends the uniform values set since they were last sent, to the program, which is current
// (applyFixedFunction made it so). Inline: every indexed draw calls it.
inline void uploadUniforms(GlCache& cache, GlProgram& linked, VertexProgram& program) {
  for (int index : program.changed()) {
    VertexProgram::Uniform& uniform = program.uniforms()[static_cast<std::size_t>(index)];
    const GlProgram::Uniform& sent = linked.uniforms[static_cast<std::size_t>(index)];
    GLint location = sent.locations[static_cast<std::size_t>(uniform.dirtyBegin)];
    if (location >= 0) {
      sendUniform(sent.type, location, uniform.dirtyEnd - uniform.dirtyBegin,
                  uniform.values + static_cast<std::size_t>(uniform.dirtyBegin) * uniform.stride);
      glcache::countCalls(cache);
    }
    uniform.dirtyBegin = uniform.dirtyEnd = 0;
  }
  program.changed().clear();
}

}  // namespace tolvanne::d3d9
