/*
 * Implements the vertex program calls of vertex_program.h over VertexProgram objects.
 * createVertexProgram asks the device's backend to build the program, which returns a handle and a
 * uniform layout. The VertexProgram keeps every uniform value in one float storage laid out as the
 * backend wants. Setters check indices against uniformInfo and hand off to updateUniformFloats,
 * which copies only bits that differ and records dirty ranges. Getters read back through each
 * uniform's stride, so the caller sees packed elements.
 */
#include "platform/d3d9/vertex_program.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/d3d9/device.h"
#include "platform/d3d9/refusal.h"
#include "platform/d3d9/vertex_program_internal.h"

namespace tolvanne::d3d9 {
// The elements of a padded uniform (a float3 of a std140 block), each at its stride.
bool copyChangedPadded(VertexProgram::Uniform& held, int firstElement, const float* values,
                       int elementCount) {
  // Every element is compared and copied, since |= does not short-circuit. For a float3 array with
  // stride 4, element 2 goes to values + 8 in the storage and is read from the caller's values +
  // 6.
  const auto perElement = static_cast<std::size_t>(held.info.floatsPerElement);
  bool changed = false;
  for (int element = 0; element < elementCount; ++element) {
    changed |= copyChangedFloats(
        held.values + static_cast<std::size_t>(firstElement + element) * held.stride,
        values + static_cast<std::size_t>(element) * perElement, perElement);
  }
  return changed;
}

VertexProgram::VertexProgram(Device* device, BackendHandle handle, const ProgramLayout& layout)
    : device_(device), handle_(handle) {
  device_->AddRef();
  // The storage is sized once here and never grown, so the uniforms' pointers into it stay valid
  // for the program's life.
  values_.assign(layout.floats, 0.0f);
  for (const ProgramUniform& uniform : layout.uniforms) {
    // Stride counts floats: a vec4 with stride 4 is packed, while a float3 with stride 4 is
    // padded.
    bool padded = uniform.stride != static_cast<std::uint32_t>(uniform.info.floatsPerElement);
    uniforms_.push_back({uniform.info, values_.data() + uniform.offset, uniform.stride, padded});
  }
  // Reserved so that updateUniformFloats does not allocate during a pass. It adds a uniform only
  // when that uniform's dirty range is empty.
  changed_.reserve(uniforms_.size());
}

VertexProgram::~VertexProgram() {
  // Forgets the program first, then destroys the backend program, and releases the device last
  // because both earlier steps go through device_.
  device_->forgetVertexProgram(this);
  device_->backend().ops->destroyProgram(device_->backend().device, handle_);
  device_->Release();
}

VertexProgram* createVertexProgram(IDirect3DDevice9* device, const VertexProgramCode& code,
                                   std::string* log) {
  if (!device) {
    if (log) *log = "no device";
    return nullptr;
  }
  // The device is taken to be this layer's Device. A failed build makes no object and puts the
  // backend's reason in *log when one is given.
  auto* ours = static_cast<Device*>(device);
  const Backend& backend = ours->backend();
  BackendHandle handle = 0;
  ProgramLayout layout;
  std::string reason;
  if (!backend.ops->createProgram(backend.device, code, &handle, &layout, &reason)) {
    if (log) *log = reason;
    return nullptr;
  }
  return new VertexProgram(ours, handle, layout);
}

// delete of null does nothing, which is what lets callers pass null.
void releaseVertexProgram(VertexProgram* program) { delete program; }

void prepareVertexPrograms(IDirect3DDevice9* device, VertexProgram* const* programs,
                           std::size_t count) {
  // Without a device or any programs there is nothing to prepare.
  if (!device || count == 0) return;
  static_cast<Device*>(device)->prepareDraws(programs, count);
}

HRESULT setVertexProgram(IDirect3DDevice9* device, VertexProgram* program) {
  if (!device) return refuse("setVertexProgram", "no device");
  auto* ours = static_cast<Device*>(device);
  // Null clears the program; a non-null program must belong to this same device.
  if (program && program->device() != ours) {
    return refuse("setVertexProgram", "a program of another device");
  }
  ours->setVertexProgram(program);
  return D3D_OK;
}

VertexProgram* getVertexProgram(IDirect3DDevice9* device) {
  if (!device) return nullptr;
  DeviceState& state = static_cast<Device*>(device)->state();
  settlePending(state);
  return state.vertexProgram;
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
  // Only a trailing "[0]" is removed. "Palette[0]" finds Palette, while "Palette[1]" matches no
  // name and gives -1.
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
  // For a uniform of 4 elements, firstElement 3 with elementCount 2 reaches 5 and is refused. An
  // elementCount of 0 passes and marks nothing, since no bits differ.
  if (!info || !values || firstElement < 0 || elementCount < 0 ||
      firstElement + elementCount > info->elementCount) {
    return refuse("setUniformFloats", "no such uniform, or elements past its end");
  }
  updateUniformFloats(program, uniform, firstElement, values, elementCount);
  return D3D_OK;
}

HRESULT getUniformFloats(const VertexProgram* program, int uniform, int firstElement, float* values,
                         int elementCount) {
  const UniformInfo* info = uniformInfo(program, uniform);
  if (!info || !values || firstElement < 0 || elementCount < 0 ||
      firstElement + elementCount > info->elementCount) {
    return refuse("getUniformFloats", "no such uniform, or elements past its end");
  }
  const auto& held = program->uniforms()[static_cast<std::size_t>(uniform)];
  const auto perElement = static_cast<std::size_t>(info->floatsPerElement);
  // Elements come out packed at floatsPerElement each, read from the storage at the uniform's
  // stride, so std140 padding never reaches the caller.
  for (int element = 0; element < elementCount; ++element) {
    std::memcpy(values + static_cast<std::size_t>(element) * perElement,
                held.values + static_cast<std::size_t>(firstElement + element) * held.stride,
                perElement * sizeof(float));
  }
  return D3D_OK;
}

}  // namespace tolvanne::d3d9
