#include "render/draw_passes.h"

#include "render/surface_state.h"
#include "scene/scene_format.h"

namespace {

// The render states that the surfaces change, as a layer draw found them.
struct KeptStates {
  DWORD cullMode = 0;
  DWORD sourceBlend = 0;
  DWORD destinationBlend = 0;
};

KeptStates keepStates(IDirect3DDevice9* device) {
  KeptStates kept;
  device->GetRenderState(D3DRS_CULLMODE, &kept.cullMode);
  device->GetRenderState(D3DRS_SRCBLEND, &kept.sourceBlend);
  device->GetRenderState(D3DRS_DESTBLEND, &kept.destinationBlend);
  return kept;
}

void putBack(IDirect3DDevice9* device, const KeptStates& kept) {
  device->SetRenderState(D3DRS_CULLMODE, kept.cullMode);
  device->SetRenderState(D3DRS_SRCBLEND, kept.sourceBlend);
  device->SetRenderState(D3DRS_DESTBLEND, kept.destinationBlend);
}

// The world matrix of a motion; `fallback` for none (0xFFFF, or a scene without motions).
// The loader refuses indices past the motions; the fallback stands in for them too.
const D3DXMATRIX* motionMatrix(const Motion* motions, std::uint16_t motionCount,
                               std::uint16_t motion, const D3DXMATRIX* fallback) {
  if (motionCount == 0 || motion == kNoIndex || motion >= motionCount) return fallback;
  return &motions[motion].worldMatrix;
}

// The matrix that each palette slot was last set from in a run of layers (null: not yet).
// Inside one run nothing else sets the palette and the motions stay as evaluated, so a slot
// set from the same matrix again would not change.
struct PaletteSources {
  const D3DXMATRIX* matrices[kPaletteSlots] = {};
};

void setPaletteSlot(EffectBinding* effect, std::uint16_t slot, const D3DXMATRIX* matrix,
                    PaletteSources* sources) {
  if (slot >= kPaletteSlots) return;
  if (sources) {
    if (sources->matrices[slot] == matrix) return;
    sources->matrices[slot] = matrix;
  }
  // Slots 75 to 79 have no element in the effect (null handles): they change nothing.
  D3DXHANDLE handle = effect->blendMatrixHandles[slot];
  if (handle) effect->effectObject->SetMatrix(handle, matrix);
}

// loadLayerMatrices, leaving out the slots that `sources` (may be null) says stand.
void loadPalette(const Layer* layer, const SceneData* scene, EffectBinding* effect,
                 PaletteSources* sources) {
  // Read once: the effect calls in between change none of them.
  const Motion* motions = scene->motions;
  const std::uint16_t motionCount = scene->motionCount;
  const MotionLink* links = layer->links;
  const std::uint16_t linkCount = layer->linkCount;
  const D3DXMATRIX* own = motionMatrix(motions, motionCount, layer->motionIndex, &kIdentityMatrix);
  setPaletteSlot(effect, layer->paletteSlot, own, sources);
  for (std::uint16_t i = 0; i < linkCount; ++i) {
    const MotionLink& link = links[i];
    if (link.paletteSlot >= kPaletteSlots) continue;  // 0xFFFF, and slots that set nothing
    setPaletteSlot(effect, link.paletteSlot,
                   motionMatrix(motions, motionCount, link.motionIndex, own), sources);
  }
}

// The surface of a mesh, or null when the index is past the scene's surfaces.
const Surface* surfaceOf(const SceneData* scene, const Mesh& mesh) {
  return mesh.surfaceIndex < scene->surfaceCount ? &scene->surfaces[mesh.surfaceIndex] : nullptr;
}

// The technique and vertex declaration of a run of meshes, set at the first mesh that is
// drawn: nothing in between changes them. The blend mode and culling that the run's meshes
// set last are known too, and setting them again would change nothing.
struct MeshBinding {
  D3DXHANDLE technique = nullptr;
  IDirect3DVertexDeclaration9* declaration = nullptr;
  bool set = false;
  std::uint32_t blendMode = kBlendModeCount;  // none known
  DWORD cullMode = 0;
  bool cullKnown = false;
  // In a run of layers: the blend factors found before the run. A mesh that keeps the
  // factors it finds sees those found before its layer, as with drawLayer: put back when
  // a layer before has moved them and no mesh of its own layer has set them yet.
  const KeptStates* found = nullptr;
  bool moved = false;       // since the factors found were last put back
  bool setInLayer = false;  // by a mesh of the layer being drawn
};

// Surface state, technique and pass for one mesh; the caller binds its streams and draws
// when this returns true, then calls endMesh.
bool beginMesh(EffectBinding* effect, const Surface* surface, MeshBinding* binding,
               IDirect3DDevice9* device) {
  // applyBlendMode and applySurface, but for settings that stand already.
  if (surface->blendMode < kBlendModeCount) {
    if (surface->blendMode != binding->blendMode) {
      applyBlendMode(surface->blendMode, device);
      binding->blendMode = surface->blendMode;
    }
    binding->moved = true;
    binding->setInLayer = true;
  } else if (binding->found && binding->moved && !binding->setInLayer) {
    device->SetRenderState(D3DRS_SRCBLEND, binding->found->sourceBlend);
    device->SetRenderState(D3DRS_DESTBLEND, binding->found->destinationBlend);
    binding->moved = false;
    binding->blendMode = kBlendModeCount;
  }
  applySurfaceConstants(effect, surface);
  const DWORD cullMode = surfaceCullMode(surface);
  if (!binding->cullKnown || cullMode != binding->cullMode) {
    device->SetRenderState(D3DRS_CULLMODE, cullMode);
    binding->cullMode = cullMode;
    binding->cullKnown = true;
  }
  ID3DXEffect* fx = effect->effectObject;
  if (!binding->set) {
    fx->SetTechnique(binding->technique);
    device->SetVertexDeclaration(binding->declaration);
    binding->set = true;
  }
  UINT passes = 0;
  fx->Begin(&passes, 0);
  // A shading type that names no pass draws nothing: BeginPass refuses it and applies
  // nothing, so a draw would show whatever state stands.
  if (fx->BeginPass(surface->shadingType) == D3D_OK) return true;
  fx->End();
  return false;
}

void endMesh(EffectBinding* effect) {
  effect->effectObject->EndPass();
  effect->effectObject->End();
}

}  // namespace

void loadLayerMatrices(const Layer* layer, const SceneData* scene, EffectBinding* effect) {
  loadPalette(layer, scene, effect, nullptr);
}

namespace {

// The meshes of one layer, after its palette: each with its surface's state, the
// technique's pass of its shading type, its streams and one draw.
void drawMeshes(const Layer& layer, IDirect3DDevice9* device, SceneData* scene,
                EffectBinding* effect, MeshBinding* binding) {
  for (std::uint16_t k = 0; k < layer.meshCount; ++k) {
    const Mesh& mesh = layer.meshes[k];
    const Surface* surface = surfaceOf(scene, mesh);
    if (!surface) continue;
    if (!beginMesh(effect, surface, binding, device)) {
      continue;
    }
    device->SetStreamSource(0, mesh.vertexBuffer, 0, kMeshVertexSize);
    device->SetIndices(mesh.indexBuffer);
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, mesh.vertexCount, 0, mesh.triangleCount);
    endMesh(effect);
  }
}

}  // namespace

int drawLayer(std::uint16_t layerIndex, IDirect3DDevice9* device, SceneData* scene,
              EffectBinding* effect) {
  if (layerIndex >= scene->layerCount || !effect->effectObject) return -1;
  const Layer& layer = scene->layers[layerIndex];
  KeptStates kept = keepStates(device);
  loadLayerMatrices(&layer, scene, effect);
  MeshBinding binding{effect->shaderTechnique, effect->basicDeclaration};
  drawMeshes(layer, device, scene, effect, &binding);
  putBack(device, kept);
  return 0;
}

void drawLayers(const std::int16_t* order, std::size_t count, IDirect3DDevice9* device,
                SceneData* scene, EffectBinding* effect) {
  if (!effect->effectObject) return;
  const KeptStates kept = keepStates(device);
  MeshBinding binding{effect->shaderTechnique, effect->basicDeclaration};
  binding.found = &kept;
  PaletteSources sources;
  for (std::size_t i = 0; i < count; ++i) {
    const auto layerIndex = static_cast<std::uint16_t>(order[i]);
    if (layerIndex >= scene->layerCount) continue;
    const Layer& layer = scene->layers[layerIndex];
    binding.setInLayer = false;
    loadPalette(&layer, scene, effect, &sources);
    drawMeshes(layer, device, scene, effect, &binding);
  }
  putBack(device, kept);
}

int drawMorphLayer(IDirect3DDevice9* device, SceneData* scene, EffectBinding* effect, float weightX,
                   float weightY, float weightZ) {
  if (scene->layerCount <= kMorphTargetLayer || !effect->effectObject) return -1;
  const Layer& base = scene->layers[kMorphBaseLayer];
  const Layer& target = scene->layers[kMorphTargetLayer];
  // The target supplies positions and normals only: its own motion, palette slot, links,
  // index buffers and surfaces are not used.
  loadLayerMatrices(&base, scene, effect);
  KeptStates kept = keepStates(device);
  MeshBinding binding{effect->morphingTechnique, effect->morphDeclaration};
  const D3DXVECTOR4 weights = {weightX, weightY, weightZ, 0.0f};
  effect->effectObject->SetVector(effect->morphingWeight, &weights);
  for (std::uint16_t k = 0; k < base.meshCount; ++k) {
    const Mesh& mesh = base.meshes[k];
    if (k >= target.meshCount || mesh.vertexCount != target.meshes[k].vertexCount) {
      putBack(device, kept);
      return -1;
    }
    const Surface* surface = surfaceOf(scene, mesh);
    if (!surface) continue;
    if (!beginMesh(effect, surface, &binding, device)) {
      continue;
    }
    device->SetStreamSource(0, mesh.vertexBuffer, 0, kMeshVertexSize);
    device->SetStreamSource(1, target.meshes[k].vertexBuffer, 0, kMeshVertexSize);
    device->SetIndices(mesh.indexBuffer);
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, mesh.vertexCount, 0, mesh.triangleCount);
    endMesh(effect);
  }
  putBack(device, kept);
  return 0;
}
