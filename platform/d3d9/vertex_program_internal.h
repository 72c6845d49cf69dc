// A vertex program as the device and its backends see it: the backend's program, the
// uniforms with their values in one storage laid out as the backend wants them (packed for
// OpenGL, the std140 block for Vulkan), and what changed since the backend last took it.
#pragma once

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

}  // namespace tolvanne::d3d9
