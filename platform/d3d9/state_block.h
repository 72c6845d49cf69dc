// What the effect framework applies, saves and restores around its passes, written
// straight into the device's state shadow without the interface's per-call checks (the
// effect checks its stages and states once, when it prepares its blocks). Each change
// marks its dirty group, as SetSamplerState and SetTexture do; the backend sees only the
// dirty groups.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>

#include "platform/d3d9/state.h"

namespace tolvanne::d3d9 {

// A prepared change of one sampler's states: the states that `mask` selects (all bits set)
// take their `values`; the others stay as they are.
struct SamplerRowBlock {
  std::uint32_t sampler = 0;  // below kSamplerCount
  std::uint32_t words = 0;    // bit w set when mask selects a state among 4w .. 4w + 3
  SamplerRow mask{};
  SamplerRow values{};
};

// The `words` of a block whose mask is set.
inline std::uint32_t maskWords(const SamplerRow& mask) {
  std::uint32_t words = 0;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (mask[i]) words |= 1u << (i / 4);
  }
  return words;
}

// The state shadow of a device of this layer.
DeviceState& deviceStateOf(IDirect3DDevice9* device);

// True when the texture was made by the device.
bool belongsTo(const Texture* texture, IDirect3DDevice9* device);

// Sets the states of the sampler (below kSamplerCount) that `mask` selects to `values`;
// `words` (see SamplerRowBlock) says where the mask has any.
inline void setSamplerRow(DeviceState& state, std::uint32_t sampler, std::uint32_t words,
                          const SamplerRow& mask, const SamplerRow& values) {
  SamplerRow& row = state.samplerStates[sampler];
#if defined(__SSE2__)
  __m128i changed = _mm_setzero_si128();
  for (std::size_t i = 0; i < row.size(); i += 4) {
    if (!(words & (1u << (i / 4)))) continue;
    auto* held = reinterpret_cast<__m128i*>(row.data() + i);
    const __m128i old = _mm_loadu_si128(held);
    const __m128i select = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask.data() + i));
    const __m128i wanted = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values.data() + i));
    const __m128i next = _mm_or_si128(_mm_andnot_si128(select, old), _mm_and_si128(select, wanted));
    changed = _mm_or_si128(changed, _mm_xor_si128(next, old));
    _mm_storeu_si128(held, next);
  }
  const bool any = _mm_movemask_epi8(_mm_cmpeq_epi32(changed, _mm_setzero_si128())) != 0xFFFF;
#else
  (void)words;
  DWORD bits = 0;
  for (std::size_t i = 0; i < row.size(); ++i) {
    const DWORD next = (row[i] & ~mask[i]) | (values[i] & mask[i]);
    bits |= next ^ row[i];
    row[i] = next;
  }
  const bool any = bits != 0;
#endif
  if (any && sampler == 0) state.dirty |= kDirtySampler0;
}

// Binds a texture of the device (or none) to a stage (below kSamplerCount), as SetTexture
// does once it has checked them.
inline void setStageTexture(DeviceState& state, std::uint32_t stage, Texture* texture) {
  if (state.textures[stage] == texture) return;
  state.textures[stage] = texture;
  if (stage == 0) state.dirty |= kDirtyTexture0;
}

}  // namespace tolvanne::d3d9
