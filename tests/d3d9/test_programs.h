// The device tests' vertex programs (test_programs.tfx), compiled at build time for both
// APIs, as the code that createVertexProgram takes.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/d3d9/vertex_program.h"
#include "platform/d3dx9/effect_blob.h"

namespace tolvanne::test {

// The program of the name with the effect's parameters as its uniform block; empty code
// when the compiled file cannot be read.
inline d3d9::VertexProgramCode testProgram(const std::string& name) {
  std::ifstream in(TOLVANNE_TEST_PROGRAMS, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  d3dx9::EffectDesc effect;
  std::string error;
  d3d9::VertexProgramCode code;
  if (!d3dx9::readEffectBlob(bytes.data(), bytes.size(), &effect, &error)) return code;
  d3dx9::UniformBlockLayout layout = d3dx9::uniformBlockLayout(effect);
  for (std::size_t i = 0; i < effect.parameters.size(); ++i) {
    const d3dx9::EffectParameterDesc& parameter = effect.parameters[i];
    const auto floats = static_cast<int>(d3dx9::floatsPerElement(parameter.type));
    if (floats == 0) continue;
    code.block.push_back({{parameter.name, d3dx9::glslTypeOf(parameter.type), floats,
                           static_cast<int>(parameter.elementCount ? parameter.elementCount : 1)},
                          layout.members[i].offset,
                          layout.members[i].stride});
  }
  code.blockSize = layout.size;
  for (const d3dx9::EffectProgramDesc& program : effect.programs) {
    if (program.name != name) continue;
    code.glsl = program.source;
    code.spirv = program.spirv;
  }
  return code;
}

}  // namespace tolvanne::test
