// What the device needs of a vertex program at a draw.
#pragma once

#include "platform/d3d9/fixed_function.h"
#include "platform/d3d9/vertex_program.h"

namespace tolvanne::d3d9 {

LinkedProgram& linkedProgramOf(VertexProgram& program);

// Sends the uniform values set since they were last sent.
void uploadUniforms(GlCache& cache, VertexProgram& program);

}  // namespace tolvanne::d3d9
