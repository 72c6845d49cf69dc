/*
 * Builds the EffectBinding from an effect stored in the module's resources, then uploads the
 * transform and lighting constants. createEffectBinding fills the handles that the upload
 * functions use. Each upload recomputes its value from the world, view, projection and eye fields,
 * so those fields must be current first. The camera and light vectors are taken through the
 * inverse of the world matrix, so the shader meets them in the same space as the untransformed
 * skinned vertices.
 */
#include "render/effect_binding.h"

#include <cstddef>

namespace {

// The inverse of the world matrix; the identity when it has none.
D3DXMATRIX inverseWorld(const EffectBinding* effect) {
  D3DXMATRIX inverse;
  // D3DXMatrixInverse returns null for a singular world matrix, for example an all-zero one. The
  // identity then keeps the uploaded vectors finite.
  if (!D3DXMatrixInverse(&inverse, nullptr, &effect->world)) D3DXMatrixIdentity(&inverse);
  return inverse;
}

// A direction brought into the space of the skinned vertices and made unit length.
void uploadLightDirection(EffectBinding* effect, D3DXHANDLE handle, const D3DXVECTOR3& light,
                          const D3DXMATRIX& inverse) {
  D3DXVECTOR4 direction;
  // The light is transformed as a point, so the inverse translation is added to x, y and z. w is
  // cleared so the normalisation measures only x, y and z. With an identity world, light 1 (0, -1,
  // 1) becomes (0, -0.7071, 0.7071, 0).
  D3DXVec3Transform(&direction, &light, &inverse);
  direction.w = 0.0f;
  D3DXVec4Normalize(&direction, &direction);
  effect->effectObject->SetVector(handle, &direction);
}

}  // namespace

void uploadCameraPosition(EffectBinding* effect) {
  if (!effect->effectObject) return;
  D3DXMATRIX inverse = inverseWorld(effect);
  D3DXVECTOR4 position;
  D3DXVec3Transform(&position, &effect->eyePosition, &inverse);
  // A w of 0 leaves only x, y and z for the shader.
  position.w = 0.0f;
  effect->effectObject->SetVector(effect->cameraPosition, &position);
}

int createEffectBinding(EffectBinding* effect, IDirect3DDevice9* device, HINSTANCE instance) {
  // Each failure returns at once, and whatever was created so far stays in the binding for
  // releaseEffectBinding.
  if (device->CreateVertexDeclaration(kBasicElements, &effect->basicDeclaration) != D3D_OK) {
    return -1;
  }
  if (device->CreateVertexDeclaration(kMorphElements, &effect->morphDeclaration) != D3D_OK) {
    return -1;
  }

  // The effect bytes are looked up by resource name and type in the given module.
  HRSRC resource = FindResourceA(instance, "SHADER_OBJECT", "SHADER");
  if (!resource) return -1;
  HGLOBAL loaded = LoadResource(instance, resource);
  DWORD size = SizeofResource(instance, resource);
  // An empty resource is refused before it is locked or handed to D3DXCreateEffect.
  if (size == 0) return -1;
  const void* bytes = LockResource(loaded);
  if (!bytes) return -1;
  if (D3DXCreateEffect(device, bytes, size, nullptr, nullptr, 0, nullptr, &effect->effectObject,
                       nullptr) != D3D_OK) {
    return -1;
  }
  ID3DXEffect* fx = effect->effectObject;

  // All four must run on the device, though only the first two draw.
  struct NamedTechnique {
    const char* name;
    D3DXHANDLE* handle;
  };
  const NamedTechnique techniques[] = {
      {"ShaderTechnique", &effect->shaderTechnique},
      {"MorphingShaderTechnique", &effect->morphingTechnique},
      {"EdgeShader", &effect->edgeTechnique},
      {"MorphingEdgeShader", &effect->morphingEdgeTechnique},
  };
  for (const NamedTechnique& technique : techniques) {
    *technique.handle = fx->GetTechniqueByName(technique.name);
    // If any one of the four techniques does not validate on this device, the whole creation
    // fails.
    if (fx->ValidateTechnique(*technique.handle) != D3D_OK) return -1;
  }

  effect->worldViewProjectionMat = fx->GetParameterByName(nullptr, "WorldViewProjectionMat");
  effect->diffuse = fx->GetParameterByName(nullptr, "Diffuse");
  effect->surfaceParam = fx->GetParameterByName(nullptr, "SurfaceParam");
  effect->cameraPosition = fx->GetParameterByName(nullptr, "CameraPosition");
  effect->ambientLightColor = fx->GetParameterByName(nullptr, "AmbientLightColor");
  effect->light1Direction = fx->GetParameterByName(nullptr, "Light1Direction");
  effect->light1Color = fx->GetParameterByName(nullptr, "Light1Color");
  effect->light2Direction = fx->GetParameterByName(nullptr, "Light2Direction");
  effect->light2Color = fx->GetParameterByName(nullptr, "Light2Color");
  effect->morphingWeight = fx->GetParameterByName(nullptr, "MorphingWeight");
  // BlendMatrix is an array parameter, and each palette slot sets one element of it.
  D3DXHANDLE palette = fx->GetParameterByName(nullptr, "BlendMatrix");
  for (int i = 0; i < kBlendMatrixHandles; ++i) {
    // An index past the array's length gives a null handle, and setting such a slot changes
    // nothing.
    effect->blendMatrixHandles[i] = fx->GetParameterElement(palette, static_cast<UINT>(i));
  }
  effect->texture = fx->GetParameterByName(nullptr, "Texture");
  effect->toonTexture = fx->GetParameterByName(nullptr, "ToonTexture");
  return 0;
}

void setInitialConstants(EffectBinding* effect, const D3DXMATRIX* world) {
  // The world matrix is stored first, so the product and the inverse below use the new value.
  effect->world = *world;
  updateWorldViewProjection(effect);
  // Without an effect object only the matrices are kept.
  if (!effect->effectObject) return;
  // The inverse is computed once and shared by both lights.
  D3DXMATRIX inverse = inverseWorld(effect);
  uploadCameraPosition(effect);
  uploadLightDirection(effect, effect->light1Direction, effect->light1Vector, inverse);
  uploadLightDirection(effect, effect->light2Direction, effect->light2Vector, inverse);
}

void updateWorldViewProjection(EffectBinding* effect) {
  D3DXMATRIX worldView;
  D3DXMATRIX worldViewProjection;
  // Row vectors in the D3DX order: a vertex goes through world, then view, then projection.
  D3DXMatrixMultiply(&worldView, &effect->world, &effect->view);
  D3DXMatrixMultiply(&worldViewProjection, &worldView, &effect->projection);
  if (!effect->effectObject) return;
  effect->effectObject->SetMatrix(effect->worldViewProjectionMat, &worldViewProjection);
}

void releaseEffectBinding(EffectBinding* effect) {
  // Each pointer is cleared after its release, so a second call finds null and releases nothing.
  if (effect->basicDeclaration) effect->basicDeclaration->Release();
  effect->basicDeclaration = nullptr;
  if (effect->morphDeclaration) effect->morphDeclaration->Release();
  effect->morphDeclaration = nullptr;
  if (effect->effectObject) effect->effectObject->Release();
  effect->effectObject = nullptr;
}
