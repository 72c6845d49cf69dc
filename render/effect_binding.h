// The scene's shader effect as the system uses it: vertex declarations, the effect
// object, technique and parameter handles, and the world, view and projection.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9_effect.h"
#include "platform/d3dx9/d3dx9_math.h"

constexpr int kBlendMatrixHandles = 80;

// The mesh vertex on stream 0.
inline constexpr D3DVERTEXELEMENT9 kBasicElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 40, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {0, 48, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDINDICES, 0},
    {0, 64, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDWEIGHT, 0},
    D3DDECL_END(),
};

// The base mesh on stream 0; the morph target's positions and normals on stream 1.
inline constexpr D3DVERTEXELEMENT9 kMorphElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 40, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {0, 48, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDINDICES, 0},
    {0, 64, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_BLENDWEIGHT, 0},
    {1, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 1},
    {1, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 1},
    D3DDECL_END(),
};

struct EffectBinding {
  IDirect3DVertexDeclaration9* basicDeclaration = nullptr;
  IDirect3DVertexDeclaration9* morphDeclaration = nullptr;
  ID3DXEffect* effectObject = nullptr;
  D3DXHANDLE shaderTechnique = nullptr;
  D3DXHANDLE morphingTechnique = nullptr;
  D3DXHANDLE edgeTechnique = nullptr;
  D3DXHANDLE morphingEdgeTechnique = nullptr;
  D3DXHANDLE worldViewProjectionMat = nullptr;
  D3DXHANDLE diffuse = nullptr;
  D3DXHANDLE surfaceParam = nullptr;
  D3DXHANDLE cameraPosition = nullptr;
  D3DXHANDLE ambientLightColor = nullptr;
  D3DXHANDLE light1Direction = nullptr;
  D3DXHANDLE light1Color = nullptr;
  D3DXHANDLE light2Direction = nullptr;
  D3DXHANDLE light2Color = nullptr;
  D3DXHANDLE morphingWeight = nullptr;
  D3DXHANDLE blendMatrixHandles[kBlendMatrixHandles] = {};
  D3DXHANDLE texture = nullptr;
  D3DXHANDLE toonTexture = nullptr;
  D3DXMATRIX world = {};
  D3DXMATRIX view = {};
  D3DXMATRIX projection = {};
  D3DXVECTOR3 eyePosition = {};
  // Directions of travel of the two lights, uploaded once. They show only through the
  // light colours, which stay zero: light 1 falls downward and away from the viewer,
  // light 2 downward and towards it.
  D3DXVECTOR3 light1Vector = {0.0f, -1.0f, 1.0f};
  D3DXVECTOR3 light2Vector = {0.0f, -1.0f, -1.0f};
};

// Fills the binding from the effect carried in the module's resources.
// 0 on success, -1 on failure (what was created stays for releaseEffectBinding).
int createEffectBinding(EffectBinding* effect, IDirect3DDevice9* device, HINSTANCE instance);

// The functions below keep the matrices of a binding without an effect object and upload
// nothing for it.

// Sets the world matrix and uploads the constants that depend on it.
void setInitialConstants(EffectBinding* effect, const D3DXMATRIX* world);

// Uploads world x view x projection.
void updateWorldViewProjection(EffectBinding* effect);

// Uploads CameraPosition: the eye in the space of the skinned vertices (under the inverse
// of the world matrix).
void uploadCameraPosition(EffectBinding* effect);

// Releases the declarations and the effect object; safe to repeat.
void releaseEffectBinding(EffectBinding* effect);
