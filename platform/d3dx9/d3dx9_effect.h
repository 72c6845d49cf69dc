// The D3DX effect framework: an effect built from a compiled effect blob
// (platform/d3dx9/effect_blob.h), whose passes set a GLSL vertex program and sampler
// states on the device.
//
// Parameters are uniforms of the passes' programs; a value reaches GL only when it has
// changed since that program last received it. Begin(0) saves the vertex program, the
// textures and the sampler states that the technique's passes change; End puts them back.
// BeginPass applies the pass: parameters set before it apply to it.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9_math.h"

using D3DXHANDLE = const char*;

struct D3DXMACRO {
  LPCSTR Name;
  LPCSTR Definition;
};

// Compiling effects from source is the build's job: include handlers and effect pools are
// not offered, and these stay incomplete.
class ID3DXInclude;
class ID3DXEffectPool;

class ID3DXBuffer : public IUnknownLike {
 public:
  virtual LPVOID GetBufferPointer() = 0;
  virtual DWORD GetBufferSize() = 0;
};

class ID3DXEffect : public IUnknownLike {
 public:
  // Null for a name the effect lacks.
  virtual D3DXHANDLE GetTechniqueByName(LPCSTR name) = 0;
  // D3D_OK when every pass's program links on the device; E_FAIL otherwise.
  virtual HRESULT ValidateTechnique(D3DXHANDLE technique) = 0;
  // Top-level parameters only (parent null); null for a name the effect lacks.
  virtual D3DXHANDLE GetParameterByName(D3DXHANDLE parent, LPCSTR name) = 0;
  // Null past the end of the array, or for a parameter that is not one.
  virtual D3DXHANDLE GetParameterElement(D3DXHANDLE parameter, UINT element) = 0;
  virtual HRESULT SetTechnique(D3DXHANDLE technique) = 0;
  // flags 0 only. *passes (may be null) gets the technique's pass count.
  virtual HRESULT Begin(UINT* passes, DWORD flags) = 0;
  // D3DERR_INVALIDCALL for a pass number the technique lacks; nothing is applied then.
  virtual HRESULT BeginPass(UINT pass) = 0;
  virtual HRESULT EndPass() = 0;
  virtual HRESULT End() = 0;
  // A float4x3 keeps the first three columns of each row.
  virtual HRESULT SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* matrix) = 0;
  // A float3 keeps x, y and z.
  virtual HRESULT SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* vector) = 0;
  // The effect holds a reference to the texture until another one replaces it.
  virtual HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture) = 0;
};

// Builds an effect from a compiled blob. defines, include and pool must be null, flags 0.
// D3DXERR_INVALIDDATA when the bytes are not a well-formed effect; the reason is written
// to standard error and, when `errors` is not null, into a buffer given there.
HRESULT D3DXCreateEffect(IDirect3DDevice9* device, LPCVOID data, UINT dataLength,
                         const D3DXMACRO* defines, ID3DXInclude* include, DWORD flags,
                         ID3DXEffectPool* pool, ID3DXEffect** effect, ID3DXBuffer** errors);
