// Placeholders until the effect, the draw passes and the sprite land: nothing drawn.
#include "render/camera.h"
#include "render/draw_passes.h"
#include "render/effect_binding.h"
#include "render/sprite.h"

// Returns 0 and does nothing else: no effect object or vertex declaration is created, and the
// device and instance handle go unused.
int createEffectBinding(EffectBinding*, IDirect3DDevice9*, HINSTANCE) { return 0; }

// The world matrix is stored before updateWorldViewProjection runs, so that call sees the new
// world.
void setInitialConstants(EffectBinding* effect, const D3DXMATRIX* world) {
  effect->world = *world;
  updateWorldViewProjection(effect);
}

void updateWorldViewProjection(EffectBinding*) {}

// Each pointer is released only when non-null and then cleared, so a repeated call releases
// nothing twice.
void releaseEffectBinding(EffectBinding* effect) {
  if (effect->basicDeclaration) effect->basicDeclaration->Release();
  effect->basicDeclaration = nullptr;
  if (effect->morphDeclaration) effect->morphDeclaration->Release();
  effect->morphDeclaration = nullptr;
  if (effect->effectObject) effect->effectObject->Release();
  effect->effectObject = nullptr;
}

// Gives -1 for a scene with no cameras and 0 otherwise; the three output vectors are left
// unwritten.
int readSceneCamera(const SceneData* scene, D3DXVECTOR3*, D3DXVECTOR3*, D3DXVECTOR3*) {
  return scene->cameraCount == 0 ? -1 : 0;
}

void updateCamera(const D3DXVECTOR3* eye, EffectBinding* effect, const D3DXVECTOR3*,
                  const D3DXVECTOR3*) {
  effect->eyePosition = *eye;
}

// Gives 0 for an index below layerCount and -1 otherwise; nothing reaches the device.
int drawLayer(std::uint16_t layerIndex, IDirect3DDevice9*, SceneData* scene, EffectBinding*) {
  return layerIndex < scene->layerCount ? 0 : -1;
}

// Gives -1 unless the scene holds at least 32 layers.
int drawMorphLayer(IDirect3DDevice9*, SceneData* scene, EffectBinding*, float, float, float) {
  return scene->layerCount < 32 ? -1 : 0;
}

// Gives 1 for a non-null texture and 0 for null, without touching the device.
int drawSprite(const RECT*, D3DCOLOR, IDirect3DDevice9*, IDirect3DTexture9* texture, int, float,
               float) {
  return texture ? 1 : 0;
}
