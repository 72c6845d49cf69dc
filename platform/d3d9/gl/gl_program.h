// Vertex programs on GL: the program linked with the fixed-function pixel stage, its
// uniforms as GL reports them, and the upload of the values a program changed.
#pragma once

#include <string>
#include <vector>

#include "platform/d3d9/backend.h"
#include "platform/d3d9/gl/fixed_function.h"

namespace tolvanne::d3d9 {

class VertexProgram;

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

// Sends the uniform values set since they were last sent.
void uploadUniforms(GlCache& cache, GlProgram& linked, VertexProgram& program);

}  // namespace tolvanne::d3d9
