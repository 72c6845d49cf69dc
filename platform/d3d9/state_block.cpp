#include "platform/d3d9/state_block.h"

#include "platform/d3d9/device.h"

namespace tolvanne::d3d9 {

bool validSamplerStateKey(SamplerStateKey key) {
  return key.sampler < kSamplerCount && key.type > 0 && key.type < D3DSAMP_COUNT;
}

void readSamplerStates(IDirect3DDevice9* device, std::span<const SamplerStateKey> keys,
                       std::span<DWORD> values) {
  const DeviceState& state = static_cast<Device*>(device)->state();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    values[i] = state.samplerStates[keys[i].sampler][keys[i].type];
  }
}

void writeSamplerStates(IDirect3DDevice9* device, std::span<const SamplerStateKey> keys,
                        std::span<const DWORD> values) {
  DeviceState& state = static_cast<Device*>(device)->state();
  std::uint32_t dirty = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    DWORD& held = state.samplerStates[keys[i].sampler][keys[i].type];
    if (held == values[i]) continue;
    held = values[i];
    if (keys[i].sampler == 0) dirty |= kDirtySampler0;
  }
  state.dirty |= dirty;
}

}  // namespace tolvanne::d3d9
