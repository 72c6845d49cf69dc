#include "platform/d3d9/vertex_program.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/d3d9/device.h"
#include "platform/d3d9/gl_state_cache.h"
#include "platform/d3d9/refusal.h"
#include "platform/d3d9/vertex_program_internal.h"

namespace tolvanne::d3d9 {
namespace {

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

const FloatType* floatTypeOf(GLenum type) {
  for (const FloatType& known : kFloatTypes) {
    if (known.type == type) return &known;
  }
  return nullptr;
}

void send(GLenum type, GLint location, GLsizei count, const float* values) {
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

}  // namespace

class VertexProgram {
 public:
  struct Uniform {
    UniformInfo info;
    GLenum type = 0;
    std::vector<GLint> locations;  // one per element
    std::vector<float> values;
    int dirtyBegin = 0;  // elements changed since they were sent
    int dirtyEnd = 0;
  };

  explicit VertexProgram(Device* device) : device_(device) { device_->AddRef(); }
  ~VertexProgram() {
    device_->makeCurrent();
    device_->forgetVertexProgram(this);
    destroyLinkedProgram(device_->gl(), &linked_);
    device_->Release();
  }
  VertexProgram(const VertexProgram&) = delete;
  VertexProgram& operator=(const VertexProgram&) = delete;

  bool link(const std::string& source, std::string* log) {
    GlCache& gl = device_->gl();
    if (!linkVertexProgram(gl, device_->fixedFunction(), source, &linked_, log)) return false;
    GLint count = 0;
    glGetProgramiv(linked_.name, GL_ACTIVE_UNIFORMS, &count);
    glcache::countCalls(gl);
    for (GLuint index = 0; index < static_cast<GLuint>(count); ++index) {
      char name[256];
      GLint size = 0;
      GLenum type = 0;
      glGetActiveUniform(linked_.name, index, sizeof name, nullptr, &size, &type, name);
      glcache::countCalls(gl);
      std::string base = name;
      if (base.size() > 3 && base.ends_with("[0]")) base.resize(base.size() - 3);
      const FloatType* floatType = floatTypeOf(type);
      if (base.starts_with("tv_") || !floatType) continue;
      Uniform uniform;
      uniform.info = {base, floatType->glsl, floatType->floats, size};
      uniform.type = type;
      for (GLint element = 0; element < size; ++element) {
        std::string elementName = size > 1 ? base + "[" + std::to_string(element) + "]" : base;
        uniform.locations.push_back(glGetUniformLocation(linked_.name, elementName.c_str()));
        glcache::countCalls(gl);
      }
      uniform.values.assign(static_cast<std::size_t>(floatType->floats) * size, 0.0f);
      uniforms_.push_back(std::move(uniform));
    }
    changed_.reserve(uniforms_.size());
    return true;
  }

  Device* device() const { return device_; }
  LinkedProgram& linked() { return linked_; }
  std::vector<Uniform>& uniforms() { return uniforms_; }
  const std::vector<Uniform>& uniforms() const { return uniforms_; }
  // Indices of the uniforms with values not yet sent, each once (room for all is
  // reserved when the program links).
  std::vector<int>& changed() { return changed_; }

 private:
  Device* device_;
  LinkedProgram linked_;
  std::vector<Uniform> uniforms_;
  std::vector<int> changed_;
};

LinkedProgram& linkedProgramOf(VertexProgram& program) { return program.linked(); }

void uploadUniforms(GlCache& cache, VertexProgram& program) {
  for (int index : program.changed()) {
    VertexProgram::Uniform& uniform = program.uniforms()[static_cast<std::size_t>(index)];
    GLint location = uniform.locations[static_cast<std::size_t>(uniform.dirtyBegin)];
    if (location >= 0) {
      glcache::useProgram(cache, program.linked().name);
      send(uniform.type, location, uniform.dirtyEnd - uniform.dirtyBegin,
           uniform.values.data() +
               static_cast<std::size_t>(uniform.dirtyBegin) * uniform.info.floatsPerElement);
      glcache::countCalls(cache);
    }
    uniform.dirtyBegin = uniform.dirtyEnd = 0;
  }
  program.changed().clear();
}

VertexProgram* createVertexProgram(IDirect3DDevice9* device, const std::string& glslVertexSource,
                                   std::string* log) {
  if (!device) {
    if (log) *log = "no device";
    return nullptr;
  }
  auto* ours = static_cast<Device*>(device);
  ours->makeCurrent();
  auto* program = new VertexProgram(ours);
  if (!program->link(glslVertexSource, log)) {
    delete program;
    return nullptr;
  }
  return program;
}

void releaseVertexProgram(VertexProgram* program) { delete program; }

HRESULT setVertexProgram(IDirect3DDevice9* device, VertexProgram* program) {
  if (!device) return refuse("setVertexProgram", "no device");
  auto* ours = static_cast<Device*>(device);
  if (program && program->device() != ours) {
    return refuse("setVertexProgram", "a program of another device");
  }
  ours->setVertexProgram(program);
  return D3D_OK;
}

VertexProgram* getVertexProgram(IDirect3DDevice9* device) {
  return device ? static_cast<Device*>(device)->state().vertexProgram : nullptr;
}

int uniformCount(const VertexProgram* program) {
  return program ? static_cast<int>(program->uniforms().size()) : 0;
}

const UniformInfo* uniformInfo(const VertexProgram* program, int uniform) {
  if (!program || uniform < 0 || uniform >= uniformCount(program)) return nullptr;
  return &program->uniforms()[static_cast<std::size_t>(uniform)].info;
}

int findUniform(const VertexProgram* program, const std::string& name) {
  if (!program) return -1;
  std::string base = name.ends_with("[0]") ? name.substr(0, name.size() - 3) : name;
  const auto& uniforms = program->uniforms();
  for (std::size_t i = 0; i < uniforms.size(); ++i) {
    if (uniforms[i].info.name == base) return static_cast<int>(i);
  }
  return -1;
}

HRESULT setUniformFloats(VertexProgram* program, int uniform, int firstElement, const float* values,
                         int elementCount) {
  const UniformInfo* info = uniformInfo(program, uniform);
  if (!info || !values || firstElement < 0 || elementCount < 0 ||
      firstElement + elementCount > info->elementCount) {
    return refuse("setUniformFloats", "no such uniform, or elements past its end");
  }
  updateUniformFloats(program, uniform, firstElement, values, elementCount);
  return D3D_OK;
}

void updateUniformFloats(VertexProgram* program, int uniform, int firstElement, const float* values,
                         int elementCount) {
  VertexProgram::Uniform& held = program->uniforms()[static_cast<std::size_t>(uniform)];
  const auto perElement = static_cast<std::size_t>(held.info.floatsPerElement);
  if (!copyChangedFloats(held.values.data() + static_cast<std::size_t>(firstElement) * perElement,
                         values, static_cast<std::size_t>(elementCount) * perElement)) {
    return;
  }
  const int end = firstElement + elementCount;
  if (held.dirtyEnd <= held.dirtyBegin) {
    held.dirtyBegin = firstElement;
    held.dirtyEnd = end;
    program->changed().push_back(uniform);
  } else {
    held.dirtyBegin = std::min(held.dirtyBegin, firstElement);
    held.dirtyEnd = std::max(held.dirtyEnd, end);
  }
}

HRESULT getUniformFloats(const VertexProgram* program, int uniform, int firstElement, float* values,
                         int elementCount) {
  const UniformInfo* info = uniformInfo(program, uniform);
  if (!info || !values || firstElement < 0 || elementCount < 0 ||
      firstElement + elementCount > info->elementCount) {
    return refuse("getUniformFloats", "no such uniform, or elements past its end");
  }
  const auto& held = program->uniforms()[static_cast<std::size_t>(uniform)];
  std::memcpy(values,
              held.values.data() + static_cast<std::size_t>(firstElement) * info->floatsPerElement,
              static_cast<std::size_t>(elementCount) * info->floatsPerElement * sizeof(float));
  return D3D_OK;
}

}  // namespace tolvanne::d3d9
