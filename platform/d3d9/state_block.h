// Sampler states that the effect framework applies, saves and restores as blocks: read
// from and written into the device's state shadow, each change marking its dirty group
// as SetSamplerState does, without the interface's per-call checks. The caller checks
// its keys once, when it prepares them.
#pragma once

#include <cstdint>
#include <span>

#include "platform/d3d9/d3d9.h"

namespace tolvanne::d3d9 {

struct SamplerStateKey {
  std::uint8_t sampler = 0;  // below 16
  std::uint8_t type = 0;     // a D3DSAMP_* state, 1 .. 13
};

// True when the key names a sampler state that the device holds.
bool validSamplerStateKey(SamplerStateKey key);

// values[i] = the state keys[i]; both spans are as long.
void readSamplerStates(IDirect3DDevice9* device, std::span<const SamplerStateKey> keys,
                       std::span<DWORD> values);

// Sets the state keys[i] to values[i].
void writeSamplerStates(IDirect3DDevice9* device, std::span<const SamplerStateKey> keys,
                        std::span<const DWORD> values);

}  // namespace tolvanne::d3d9
