// The device and effect state of one surface: blend factors, constants, textures, culling.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"
#include "render/effect_binding.h"
#include "scene/scene_data.h"

constexpr std::uint32_t kBlendModeCount = 7;

// Sets D3DRS_SRCBLEND and D3DRS_DESTBLEND for blend mode 0 to 6 (others change nothing).
void applyBlendMode(std::uint32_t mode, IDirect3DDevice9* device);

// Sets Diffuse, SurfaceParam (emissive, specular, specular power, edge size), Texture, the
// toon ramp of a Toon surface, and the culling that doubleSided's lowest byte calls for.
void applySurface(EffectBinding* effect, const Surface* surface, IDirect3DDevice9* device);

// The effect's part of applySurface: Diffuse, SurfaceParam, Texture and the toon ramp.
void applySurfaceConstants(EffectBinding* effect, const Surface* surface);

// The D3DRS_CULLMODE that applySurface sets for the surface.
DWORD surfaceCullMode(const Surface* surface);
