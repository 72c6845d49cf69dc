// Vertex declarations: element lists checked against what the layer offers. The backends
// turn a declaration plus the bound streams into their own vertex input.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d9/ref_counted.h"
#include "platform/d3d9/state.h"

namespace tolvanne::d3d9 {

class Device;

class VertexDeclaration final : public RefCounted<IDirect3DVertexDeclaration9> {
 public:
  // Validates the list up to D3DDECL_END: known types, mapped (usage, index), no
  // element twice, streams below kStreamCount.
  static HRESULT create(Device* device, const D3DVERTEXELEMENT9* elements,
                        VertexDeclaration** declaration);

  Device* device() const { return device_; }
  std::uint64_t serial() const { return serial_; }
  const std::vector<D3DVERTEXELEMENT9>& elements() const { return elements_; }
  // Bit s set when an element reads stream s.
  std::uint32_t streamMask() const { return streamMask_; }
  // Bit l set when an element supplies attribute location l (vertex_attributes.h).
  std::uint32_t locationMask() const { return locationMask_; }

 private:
  VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements);
  ~VertexDeclaration() override;

  Device* device_;
  std::uint64_t serial_;
  std::vector<D3DVERTEXELEMENT9> elements_;
  std::uint32_t streamMask_ = 0;
  std::uint32_t locationMask_ = 0;
};

// True for the element types the layer offers: FLOAT1 to FLOAT4 and D3DCOLOR.
bool knownDeclarationType(BYTE type);

}  // namespace tolvanne::d3d9
