// The program's compiled effect as its resource table carries it, and the effect's
// description read back from it.
#pragma once

#include <string>
#include <vector>

#include "platform/d3dx9/effect_blob.h"
#include "platform/win32/resource_table.h"

namespace tolvanne::test {

inline std::vector<std::uint8_t> embeddedEffectBlob() {
  HINSTANCE module = win32::moduleInstance(&tolvanneProgramResources);
  HRSRC resource = FindResourceA(module, "SHADER_OBJECT", "SHADER");
  if (!resource) return {};
  const auto* bytes =
      static_cast<const std::uint8_t*>(LockResource(LoadResource(module, resource)));
  return {bytes, bytes + SizeofResource(module, resource)};
}

inline d3dx9::EffectDesc embeddedEffect() {
  std::vector<std::uint8_t> blob = embeddedEffectBlob();
  d3dx9::EffectDesc effect;
  std::string error;
  d3dx9::readEffectBlob(blob.data(), blob.size(), &effect, &error);
  return effect;
}

// The GLSL of a technique's pass.
inline std::string passSource(const d3dx9::EffectDesc& effect, const std::string& technique,
                              unsigned pass) {
  for (const auto& t : effect.techniques) {
    if (t.name == technique && pass < t.passes.size()) {
      return effect.programs[t.passes[pass].program].source;
    }
  }
  return {};
}

}  // namespace tolvanne::test
