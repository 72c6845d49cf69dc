// The device's front: every call of the platform's interface checked and refused as the
// platform would, the shadow of every state with its dirty groups, the resources' CPU
// copies, the test controls at Present; the API work goes to the device's backend
// (backend.h: OpenGL in gl/, Vulkan in vk/). Resources hold a reference to their device;
// the device's bindings of them are not references, and a resource unbinds itself when it
// goes.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/backend.h"
#include "platform/d3d9/ref_counted.h"
#include "platform/d3d9/render_mapping.h"
#include "platform/d3d9/state.h"
#include "platform/d3d9/vertex_declaration.h"
#include "platform/win32/graphics_api.h"

namespace tolvanne::d3d9 {

class Texture;
class VertexBuffer;
class IndexBuffer;
class VertexProgram;

class Device final : public RefCounted<IDirect3DDevice9> {
 public:
  // Makes the device and its backend of the API on the window, with the adopted
  // presentation parameters; holds a reference to the Direct3D object. Null, with the
  // reason, when the backend cannot be made.
  static Device* create(IDirect3D9* direct3D, win32::GraphicsApi api, SDL_Window* window,
                        const D3DPRESENT_PARAMETERS& params, std::string* error);

  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                DWORD stencil) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow,
                  const void* dirtyRegion) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
  HRESULT SetFVF(DWORD fvf) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data,
                          UINT stride) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                             IDirect3DVertexBuffer9** buffer, HANDLE* shared) override;
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer9** buffer, HANDLE* shared) override;
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                        D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared) override;
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                  IDirect3DVertexDeclaration9** declaration) override;
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                          UINT stride) override;
  HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex,
                               UINT vertexCount, UINT startIndex, UINT primitiveCount) override;
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override;

  // For the layer's own objects.
  DeviceState& state() { return state_; }
  const Backend& backend() const { return backend_; }
  win32::GraphicsApi api() const { return api_; }
  std::uint64_t nextSerial() { return ++serials_; }
  void addDeclaration(VertexDeclaration* declaration);
  void forgetTexture(Texture* texture);
  void forgetVertexBuffer(VertexBuffer* buffer);
  void forgetIndexBuffer(IndexBuffer* buffer);
  void forgetDeclaration(VertexDeclaration* declaration);
  void forgetVertexProgram(VertexProgram* program);
  void setVertexProgram(VertexProgram* program) {
    settlePending(state_);
    state_.vertexProgram = program;
  }
  // Makes ahead what draws with the programs need (prepareVertexPrograms).
  void prepareDraws(VertexProgram* const* programs, std::size_t count);

  // For tests and benchmarks.
  const D3DPRESENT_PARAMETERS& presentParameters() const { return params_; }
  // The device's coordinates (the presentation parameters' size) in its render target.
  const RenderMapping& renderMapping() const { return render_; }

 private:
  Device(IDirect3D9* direct3D, win32::GraphicsApi api, const D3DPRESENT_PARAMETERS& params);
  ~Device() override;
  void setDefaultStates();
  void setViewportState(const D3DVIEWPORT9& viewport);

  IDirect3D9* direct3D_;
  win32::GraphicsApi api_;
  D3DPRESENT_PARAMETERS params_;
  DeviceState state_;
  RenderMapping render_;
  Backend backend_;
  bool hasDepth_ = false;
  std::vector<VertexDeclaration*> declarations_;  // live ones, not counted references
  std::vector<PixelRect> clearRegions_;           // Clear's regions, room kept between calls
  std::uint64_t serials_ = 0;
};

}  // namespace tolvanne::d3d9
