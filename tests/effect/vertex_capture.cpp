/*
 * Records, through transform feedback, what a vertex program's GLSL writes for each vertex. The
 * source is compiled beside a helper whose tv_fromD3DClip returns its argument. It is linked with
 * gl_Position, the diffuse colour and one or two texture coordinates as recorded varyings, then
 * given uniform values copied from a program the device already drew with. The vertices go into
 * fresh buffers at attribute locations 0 to 7, are drawn as points with rasterization discarded,
 * and the interleaved floats are read back into ShadedVertex records. The program, vertex array
 * and array buffer bindings are saved first and rebound at the end, and any error empties the
 * result.
 */
#include "tests/effect/vertex_capture.h"

#include <cstddef>

namespace tolvanne::test {
namespace {

// Linked in place of the device's clip-space helper: returning p unchanged leaves gl_Position in
// the D3D9 clip space that ShadedVertex.position holds.
constexpr const char* kIdentityClip =
    "#version 330 core\nvec4 tv_fromD3DClip(vec4 p) { return p; }\n";

// The fixed buffer cuts the log at 4095 characters plus the terminator.
std::string shaderLog(GLuint shader) {
  char text[4096] = {};
  glGetShaderInfoLog(shader, sizeof text, nullptr, text);
  return text;
}

// Returns the shader name, or 0 with *error set and the shader already deleted, so a caller that
// sees 0 has nothing to free.
GLuint compileVertex(const std::string& source, std::string* error) {
  GLuint shader = glCreateShader(GL_VERTEX_SHADER);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    *error = "does not compile: " + shaderLog(shader);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Copies every uniform (element by element) that both programs have, device ones aside.
void copyUniforms(GLuint from, GLuint to) {
  // An array uniform is reported once, named with a trailing [0] and with size equal to its
  // element count, so each element is looked up by its own name below; an array of 75 gives 75
  // lookups.
  GLint count = 0;
  glGetProgramiv(from, GL_ACTIVE_UNIFORMS, &count);
  for (GLuint index = 0; index < static_cast<GLuint>(count); ++index) {
    char name[256] = {};
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(from, index, sizeof name, nullptr, &size, &type, name);
    std::string base = name;
    // Stripping the [0] gives the base from which the element names are rebuilt; a scalar uniform
    // keeps its name as it is.
    if (base.ends_with("[0]")) base.resize(base.size() - 3);
    if (base.starts_with("tv_")) continue;
    for (GLint element = 0; element < size; ++element) {
      // For base M and size 3 this gives M[0], M[1] and M[2]; a size-1 uniform is looked up by its
      // bare name.
      std::string elementName = size > 1 ? base + "[" + std::to_string(element) + "]" : base;
      GLint source = glGetUniformLocation(from, elementName.c_str());
      GLint destination = glGetUniformLocation(to, elementName.c_str());
      // A uniform that either program lacks or has optimised away has location -1 and is passed
      // over rather than written.
      if (source < 0 || destination < 0) continue;
      // Sixteen floats hold the largest type handled, a mat4.
      float values[16] = {};
      glGetUniformfv(from, source, values);
      // Only vec3, vec4, mat4 and mat3x4 are copied; a uniform of any other type keeps whatever
      // value the new program starts with.
      switch (type) {
        case GL_FLOAT_VEC3:
          glUniform3fv(destination, 1, values);
          break;
        case GL_FLOAT_VEC4:
          glUniform4fv(destination, 1, values);
          break;
        case GL_FLOAT_MAT4:
          // The values come back in GL's column-major order and go out with transpose false, so
          // the matrix arrives as it was.
          glUniformMatrix4fv(destination, 1, GL_FALSE, values);
          break;
        case GL_FLOAT_MAT3x4:
          glUniformMatrix3x4fv(destination, 1, GL_FALSE, values);
          break;
        default:
          break;
      }
    }
  }
}

// Every attribute reads floats from an array of whole MeshVertex records, so the stride is the
// struct size and offset picks the field; the source is whichever buffer is bound to
// GL_ARRAY_BUFFER at the call.
void vertexAttribute(GLuint location, GLint size, std::size_t offset) {
  glEnableVertexAttribArray(location);
  glVertexAttribPointer(location, size, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                        reinterpret_cast<const void*>(offset));
}

}  // namespace

std::vector<ShadedVertex> captureVertexOutputs(const std::string& source, GLuint uniformsFrom,
                                               const std::vector<MeshVertex>& base,
                                               const std::vector<MeshVertex>& target,
                                               bool secondTexCoord, std::string* error) {
  // Drains errors left by earlier calls, so the single glGetError check after the capture reports
  // only this function's failures.
  while (glGetError() != GL_NO_ERROR) {
  }
  // Saved now so they can be rebound once the temporary program and vertex array are gone.
  GLint savedProgram = 0;
  GLint savedArray = 0;
  GLint savedBuffer = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &savedProgram);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &savedArray);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &savedBuffer);

  std::vector<ShadedVertex> captured;
  GLuint program = glCreateProgram();
  GLuint shader = compileVertex(source, error);
  GLuint helper = compileVertex(kIdentityClip, error);
  if (shader && helper) {
    glAttachShader(program, shader);
    glAttachShader(program, helper);
    // This order fixes the record layout read back below: 4 floats of position, 4 of colour, 2 of
    // texture set 0 and, with secondTexCoord, 2 of texture set 1, which makes 10 or 12 floats a
    // vertex.
    std::vector<const char*> outputs = {"gl_Position", "tv_OutDiffuse", "tv_OutTexCoord0"};
    if (secondTexCoord) outputs.push_back("tv_OutTexCoord1");
    // Has to come before glLinkProgram, since recorded varyings take effect only at the next link.
    glTransformFeedbackVaryings(program, static_cast<GLsizei>(outputs.size()), outputs.data(),
                                GL_INTERLEAVED_ATTRIBS);
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
      char text[4096] = {};
      glGetProgramInfoLog(program, sizeof text, nullptr, text);
      *error = std::string("does not link: ") + text;
    } else {
      // The program must be current before copyUniforms, because the glUniform calls there write
      // to the program in use.
      glUseProgram(program);
      copyUniforms(uniformsFrom, program);

      GLuint buffers[3] = {};
      GLuint vertexArray = 0;
      glGenBuffers(3, buffers);
      glGenVertexArrays(1, &vertexArray);
      // A new vertex array keeps the attribute setup below out of the saved one.
      glBindVertexArray(vertexArray);
      glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(base.size() * sizeof(MeshVertex)),
                   base.data(), GL_STATIC_DRAW);
      // Each call captures the buffer bound at that moment, so buffers[0] is bound before
      // locations 0 to 5 and buffers[1] before 6 and 7.
      vertexAttribute(0, 3, offsetof(MeshVertex, position));
      vertexAttribute(1, 3, offsetof(MeshVertex, normal));
      vertexAttribute(2, 4, offsetof(MeshVertex, color));
      vertexAttribute(3, 2, offsetof(MeshVertex, texCoord));
      vertexAttribute(4, 4, offsetof(MeshVertex, blendIndices));
      vertexAttribute(5, 4, offsetof(MeshVertex, blendWeights));
      // With no target, locations 6 and 7 stay disabled.
      if (!target.empty()) {
        glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(target.size() * sizeof(MeshVertex)),
                     target.data(), GL_STATIC_DRAW);
        vertexAttribute(6, 3, offsetof(MeshVertex, position));
        vertexAttribute(7, 3, offsetof(MeshVertex, normal));
      }
      const std::size_t floatsPerVertex = secondTexCoord ? 12 : 10;
      std::vector<float> recorded(base.size() * floatsPerVertex);
      // Binding to index 0 also binds the generic GL_TRANSFORM_FEEDBACK_BUFFER target, which is
      // what glBufferData sizes here and what glGetBufferSubData reads later.
      glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffers[2]);
      glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER,
                   static_cast<GLsizeiptr>(recorded.size() * sizeof(float)), nullptr,
                   GL_STREAM_READ);
      glEnable(GL_RASTERIZER_DISCARD);
      glBeginTransformFeedback(GL_POINTS);
      // Drawing points makes each vertex its own primitive, so record v belongs to base[v]; the
      // count comes from base alone.
      glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(base.size()));
      glEndTransformFeedback();
      glDisable(GL_RASTERIZER_DISCARD);
      glGetBufferSubData(GL_TRANSFORM_FEEDBACK_BUFFER, 0,
                         static_cast<GLsizeiptr>(recorded.size() * sizeof(float)), recorded.data());
      // Unpacks each record: floats 0 to 3 are position, 4 to 7 colour, 8 and 9 texture set 0, and
      // 10 and 11 texture set 1.
      for (std::size_t v = 0; v < base.size(); ++v) {
        const float* at = recorded.data() + v * floatsPerVertex;
        ShadedVertex out;
        for (int i = 0; i < 4; ++i) out.position[static_cast<std::size_t>(i)] = at[i];
        for (int i = 0; i < 4; ++i) out.color[static_cast<std::size_t>(i)] = at[4 + i];
        out.texCoord0 = {at[8], at[9]};
        if (secondTexCoord) out.texCoord1 = {at[10], at[11]};
        captured.push_back(out);
      }
      glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
      glDeleteVertexArrays(1, &vertexArray);
      glDeleteBuffers(3, buffers);
      // One check covers every call since the drain at the start.
      if (glGetError() != GL_NO_ERROR) *error = "a GL call failed during the capture";
    }
  }
  // Shaders are freed on every path, and a zero name from a failed compile is never passed here.
  if (shader) glDeleteShader(shader);
  if (helper) glDeleteShader(helper);
  // Deleting the program while it is still current only flags it; rebinding the saved program next
  // releases it.
  glDeleteProgram(program);
  glUseProgram(static_cast<GLuint>(savedProgram));
  glBindVertexArray(static_cast<GLuint>(savedArray));
  glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(savedBuffer));
  // The caller's string must start empty, because any text in it empties the result.
  if (!error->empty()) captured.clear();
  return captured;
}

}  // namespace tolvanne::test
