/*
 * Links a vertex program's GLSL with the fixed-function stages and describes its float uniforms
 * for the device. linkGlProgram allocates a GlProgram on the heap and links it through
 * linkVertexProgram. It then walks GL's active uniforms and skips names starting with tv_ and
 * types missing from kFloatTypes. Every other uniform gets an offset in one flat block of floats
 * in ProgramLayout and one GL location per array element. destroyGlProgram releases the link and
 * the object.
 */
#include "platform/d3d9/gl/gl_program.h"

#include "platform/d3d9/gl/gl_state_cache.h"
#include "platform/d3d9/vertex_program_internal.h"

namespace tolvanne::d3d9 {
namespace {

// floats is the count per element, e.g. 9 for a mat3.
struct FloatType {
  GLenum type;
  const char* glsl;
  int floats;
};

constexpr FloatType kFloatTypes[] = {
    {GL_FLOAT, "float", 1},          {GL_FLOAT_VEC2, "vec2", 2},
    {GL_FLOAT_VEC3, "vec3", 3},      {GL_FLOAT_VEC4, "vec4", 4},
    {GL_FLOAT_MAT2, "mat2", 4},      {GL_FLOAT_MAT3, "mat3", 9},
    {GL_FLOAT_MAT4, "mat4", 16},     {GL_FLOAT_MAT2x3, "mat2x3", 6},
    {GL_FLOAT_MAT2x4, "mat2x4", 8},  {GL_FLOAT_MAT3x2, "mat3x2", 6},
    {GL_FLOAT_MAT3x4, "mat3x4", 12}, {GL_FLOAT_MAT4x2, "mat4x2", 8},
    {GL_FLOAT_MAT4x3, "mat4x3", 12},
};

// Returns null for types not listed, such as ints and samplers, and the layout then skips them.
const FloatType* floatTypeOf(GLenum type) {
  for (const FloatType& known : kFloatTypes) {
    if (known.type == type) return &known;
  }
  return nullptr;
}

}  // namespace

GlProgram* linkGlProgram(GlCache& cache, const FixedFunction& fixed, const std::string& glsl,
                         ProgramLayout* layout, std::string* log) {
  auto* program = new GlProgram;
  if (!linkVertexProgram(cache, fixed, glsl, &program->linked, log)) {
    delete program;
    return nullptr;
  }
  GLuint name = program->linked.name;
  GLint count = 0;
  glGetProgramiv(name, GL_ACTIVE_UNIFORMS, &count);
  glcache::countCalls(cache);
  *layout = ProgramLayout{};
  for (GLuint index = 0; index < static_cast<GLuint>(count); ++index) {
    char text[256];
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(name, index, sizeof text, nullptr, &size, &type, text);
    glcache::countCalls(cache);
    std::string base = text;
    // GL names an array "name[0]". "bones[0]" with size 4 gives base "bones" and locations for
    // bones[0] through bones[3].
    if (base.size() > 3 && base.ends_with("[0]")) base.resize(base.size() - 3);
    const FloatType* floatType = floatTypeOf(type);
    if (base.starts_with("tv_") || !floatType) continue;
    ProgramUniform uniform;
    uniform.info = {base, floatType->glsl, floatType->floats, size};
    // Uniforms are packed back to back. After a mat4 (16 floats), a vec4 array of 3 gets offset 16
    // and stride 4, and the total becomes 28.
    uniform.offset = static_cast<std::uint32_t>(layout->floats);
    uniform.stride = static_cast<std::uint32_t>(floatType->floats);
    std::vector<GLint> locations;
    for (GLint element = 0; element < size; ++element) {
      std::string elementName = size > 1 ? base + "[" + std::to_string(element) + "]" : base;
      locations.push_back(glGetUniformLocation(name, elementName.c_str()));
      glcache::countCalls(cache);
    }
    layout->floats += static_cast<std::size_t>(floatType->floats) * static_cast<std::size_t>(size);
    layout->uniforms.push_back(std::move(uniform));
    // program->uniforms and layout->uniforms grow together, so entry i of each describes the same
    // uniform.
    program->uniforms.push_back({type, std::move(locations)});
  }
  return program;
}

// A null program is ignored.
void destroyGlProgram(GlCache& cache, GlProgram* program) {
  if (!program) return;
  destroyLinkedProgram(cache, &program->linked);
  delete program;
}

}  // namespace tolvanne::d3d9
