#include "render/surface_state.h"

namespace {

struct BlendFactors {
  DWORD source;
  DWORD destination;
};

// Mode by mode, with the default blend operation (add):
// 0 src*a + dst*(1-a), 1 src*a + dst, 2 src*dst, 3 src*(1-dst) + dst*(1-src),
// 4 src + dst*(1-src), 5 dst*(1-src), 6 src*dst + dst.
constexpr BlendFactors kBlendModes[kBlendModeCount] = {
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}, {D3DBLEND_SRCALPHA, D3DBLEND_ONE},
    {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO},       {D3DBLEND_INVDESTCOLOR, D3DBLEND_INVSRCCOLOR},
    {D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR},      {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR},
    {D3DBLEND_DESTCOLOR, D3DBLEND_ONE},
};

constexpr std::uint32_t kToonShading = 4;

}  // namespace

void applyBlendMode(std::uint32_t mode, IDirect3DDevice9* device) {
  if (mode >= kBlendModeCount) return;
  device->SetRenderState(D3DRS_SRCBLEND, kBlendModes[mode].source);
  device->SetRenderState(D3DRS_DESTBLEND, kBlendModes[mode].destination);
}

void applySurfaceConstants(EffectBinding* effect, const Surface* surface) {
  ID3DXEffect* fx = effect->effectObject;
  if (!fx) return;
  const D3DXVECTOR4 diffuse = {surface->diffuse[0], surface->diffuse[1], surface->diffuse[2],
                               surface->diffuse[3]};
  // No surface field is meant for the fourth component; the edge size is what the edge
  // pass would push by.
  const D3DXVECTOR4 parameters = {surface->emissive, surface->specular, surface->specularPower,
                                  surface->edgeSize};
  fx->SetVector(effect->diffuse, &diffuse);
  fx->SetVector(effect->surfaceParam, &parameters);
  fx->SetTexture(effect->texture, surface->texture);
  if (surface->shadingType == kToonShading) {
    fx->SetTexture(effect->toonTexture, surface->toonTexture);
  }
}

DWORD surfaceCullMode(const Surface* surface) {
  return (surface->doubleSided & 0xFF) == 0 ? D3DCULL_CCW : D3DCULL_NONE;
}

void applySurface(EffectBinding* effect, const Surface* surface, IDirect3DDevice9* device) {
  applySurfaceConstants(effect, surface);
  device->SetRenderState(D3DRS_CULLMODE, surfaceCullMode(surface));
}
