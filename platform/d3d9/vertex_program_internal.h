// A vertex program as the device and its backends see it: the backend's program, the
// uniforms with their values in one storage laid out as the backend wants them (packed for
// OpenGL, the std140 block for Vulkan), and what changed since the backend last took it.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/d3d9/backend.h"
#include "platform/d3d9/vertex_program.h"

namespace tolvanne::d3d9 {

class Device;

class VertexProgram {
 public:
  struct Uniform {
    UniformInfo info;
    float* values = nullptr;  // in the storage: element e at values + e * stride
    std::uint32_t stride = 0;
    bool padded = false;  // stride exceeds the element's floats (a float3 in std140)
    int dirtyBegin = 0;   // elements changed since the backend took them
    int dirtyEnd = 0;
  };

  VertexProgram(Device* device, BackendHandle handle, const ProgramLayout& layout);
  ~VertexProgram();
  VertexProgram(const VertexProgram&) = delete;
  VertexProgram& operator=(const VertexProgram&) = delete;

  Device* device() const { return device_; }
  BackendHandle handle() const { return handle_; }
  std::vector<Uniform>& uniforms() { return uniforms_; }
  const std::vector<Uniform>& uniforms() const { return uniforms_; }
  // The storage, as one block.
  const float* values() const { return values_.data(); }
  std::size_t valueCount() const { return values_.size(); }
  // Indices of the uniforms with values the backend has not taken, each once (room for
  // all is reserved when the program is made).
  std::vector<int>& changed() { return changed_; }

 private:
  Device* device_;
  BackendHandle handle_;
  std::vector<Uniform> uniforms_;
  std::vector<float> values_;
  std::vector<int> changed_;
};

// The elements of a padded uniform, each at its stride: copyChangedFloats for each.
[[gnu::noinline]] bool copyChangedPadded(VertexProgram::Uniform& held, int firstElement,
                                         const float* values, int elementCount);

// setUniformFloats for a caller that has checked the uniform and the elements against
// uniformInfo. Inline: the effect hands its changed values to a program at each pass.
inline void updateUniformFloats(VertexProgram* program, int uniform, int firstElement,
                                const float* values, int elementCount) {
  VertexProgram::Uniform& held = program->uniforms()[static_cast<std::size_t>(uniform)];
  const auto perElement = static_cast<std::size_t>(held.info.floatsPerElement);
  if (!held.padded) {
    if (!copyChangedFloats(held.values + static_cast<std::size_t>(firstElement) * perElement,
                           values, static_cast<std::size_t>(elementCount) * perElement)) {
      return;
    }
  } else if (!copyChangedPadded(held, firstElement, values, elementCount)) {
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

}  // namespace tolvanne::d3d9
