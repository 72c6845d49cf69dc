// All state of one device in one record: the shadow of every render, stage and sampler
// state and the objects bound to it, with the groups of it that changed since the backend
// last turned them into API state.
#pragma once

#include <array>
#include <cstdint>

#include "platform/d3d9/d3d9.h"

namespace tolvanne::d3d9 {

class Texture;
class VertexBuffer;
class IndexBuffer;
class VertexDeclaration;
class VertexProgram;

constexpr int kStageCount = 8;
constexpr int kSamplerCount = 16;
constexpr int kStreamCount = 16;

// A sampler's states by D3DSAMP_* index, padded to a whole number of 16-byte words.
using SamplerRow = std::array<DWORD, 16>;
static_assert(D3DSAMP_COUNT <= 16);

struct StreamSource {
  VertexBuffer* buffer = nullptr;
  UINT offset = 0;
  UINT stride = 0;
};

// Groups of device state whose API translation is redone before the next draw.
enum DirtyGroup : std::uint32_t {
  kDirtyDepth = 1u << 0,        // ZENABLE, ZWRITEENABLE, ZFUNC
  kDirtyBlend = 1u << 1,        // ALPHABLENDENABLE, SRCBLEND, DESTBLEND, BLENDOP
  kDirtyCull = 1u << 2,         // CULLMODE
  kDirtyRaster = 1u << 3,       // DITHERENABLE, MULTISAMPLEANTIALIAS
  kDirtyViewport = 1u << 4,     // the viewport
  kDirtySampler0 = 1u << 5,     // sampler 0 states
  kDirtyTexture0 = 1u << 6,     // the texture of stage 0
  kDirtyVertexInput = 1u << 7,  // the declaration and the stream sources (indexed draws')
  kDirtyAll = 0xFFFFFFFFu,
};

struct DeviceState {
  std::array<DWORD, D3DRS_COUNT> renderStates{};
  std::array<std::array<DWORD, D3DTSS_COUNT>, kStageCount> stageStates{};
  std::array<SamplerRow, kSamplerCount> samplerStates{};
  std::array<Texture*, kSamplerCount> textures{};  // not counted references
  std::array<StreamSource, kStreamCount> streams{};
  VertexDeclaration* declaration = nullptr;
  IndexBuffer* indices = nullptr;
  DWORD fvf = 0;
  D3DVIEWPORT9 viewport{};
  // What the vertex helper adds to clip-space x and y per unit of w for this viewport
  // (pixelCentreShift of render_mapping.h); z and w unused. Set with the viewport.
  std::array<float, 4> pixelShift{};
  VertexProgram* vertexProgram = nullptr;
  bool inScene = false;
  std::uint32_t dirty = kDirtyAll;
  // Raised at every change of what the fixed-function uniforms hold (stage 0's states,
  // the alpha test, the viewport); a program whose uniforms were set at this value has
  // them all.
  std::uint64_t fixedFunctionVersion = 1;
  // An effect's End whose restore of sampler states, textures and the vertex program is
  // still to be done: until then the shadow holds what its last pass set. Whoever reads or
  // changes those, or draws, settles it first (settlePending); the effect's next Begin of
  // the same technique finds the states it would save unchanged and takes the restore back.
  void (*pendingRestore)(void* owner) = nullptr;
  void* pendingOwner = nullptr;
};

// Does the restore that an effect's End left pending, if any.
inline void settlePending(DeviceState& state) {
  if (state.pendingRestore) [[unlikely]] {
    void (*restore)(void*) = state.pendingRestore;
    state.pendingRestore = nullptr;
    restore(state.pendingOwner);
  }
}

}  // namespace tolvanne::d3d9
