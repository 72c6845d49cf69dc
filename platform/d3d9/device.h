// The device: one GL 3.3 core context on the window, its back buffer, the shadow of
// every state, and the draws. Resources hold a reference to their device; the device's
// bindings of them are not references, and a resource unbinds itself when it goes.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "platform/d3d9/fixed_function.h"
#include "platform/d3d9/present.h"
#include "platform/d3d9/ref_counted.h"
#include "platform/d3d9/render_mapping.h"
#include "platform/d3d9/state.h"
#include "platform/d3d9/vertex_declaration.h"

namespace tolvanne::d3d9 {

class Texture;
class VertexBuffer;
class IndexBuffer;
class VertexProgram;

// Devices created while this is false act as on a driver without glClipControl.
void allowClipControl(bool allowed);

class Device final : public RefCounted<IDirect3DDevice9> {
 public:
  // Takes the context (made current) and the adopted presentation parameters; holds a
  // reference to the Direct3D object. Null, with the reason, when set-up fails (the
  // context is then deleted).
  static Device* create(IDirect3D9* direct3D, SDL_Window* window, SDL_GLContext context,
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
  GlCache& gl() { return state_.gl; }
  const FixedFunction& fixedFunction() const { return fixedFunction_; }
  // Makes the device's context current when another one is.
  void makeCurrent();
  std::uint64_t nextSerial() { return ++serials_; }
  void forgetTexture(Texture* texture);
  void forgetVertexBuffer(VertexBuffer* buffer);
  void forgetIndexBuffer(IndexBuffer* buffer);
  void forgetDeclaration(VertexDeclaration* declaration);
  void forgetVertexProgram(VertexProgram* program);
  void setVertexProgram(VertexProgram* program) { state_.vertexProgram = program; }

  // For tests and benchmarks.
  const D3DPRESENT_PARAMETERS& presentParameters() const { return params_; }
  const BackBuffer& backBuffer() const { return backBuffer_; }
  // The device's coordinates (the presentation parameters' size) in its render target.
  const RenderMapping& renderMapping() const { return render_; }

 private:
  Device(IDirect3D9* direct3D, SDL_Window* window, SDL_GLContext context,
         const D3DPRESENT_PARAMETERS& params);
  ~Device() override;
  bool initialise(std::string* error);
  void setDefaultStates();
  // Sends to GL what the changed states call for.
  void applyStates();
  void forgetVertexArray();

  IDirect3D9* direct3D_;
  SDL_Window* window_;
  SDL_GLContext context_;
  D3DPRESENT_PARAMETERS params_;
  DeviceState state_;
  RenderMapping render_;
  BackBuffer backBuffer_;
  FixedFunction fixedFunction_;
  VertexArrayCache vertexArrays_;
  CachedVertexArray* vertexArray_ = nullptr;  // of the last indexed draw's vertex input
  SamplerRow sampler0Sent_ = unsentRow();     // the sampler 0 states that GL's sampler holds

  static constexpr SamplerRow unsentRow() {
    SamplerRow row{};
    row.fill(~DWORD{0});
    return row;
  }
  FrameFences fences_;
  GLuint streamBuffer_ = 0;       // DrawPrimitiveUP's vertices, refilled at each draw
  GLuint streamVertexArray_ = 0;  // FVF 0x144 over streamBuffer_
  UINT streamStride_ = 0;
  std::uint64_t serials_ = 0;
};

}  // namespace tolvanne::d3d9
