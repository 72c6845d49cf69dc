/*
 * Implements the device's state calls, Clear and draws: each call checks its arguments against the
 * current state and either refuses with a reason (refuse/refusef) or records the value in the
 * shadow DeviceState. Changes to that shadow set dirty groups or raise fixedFunctionVersion, and
 * the backend reads both when it works. Apart from its creation, the backend is reached only
 * through Clear, the two draws, prepareDraws, forgetDeclaration and the destructor. create chooses
 * the render size, loads the default states and then makes an OpenGL or Vulkan backend. Resources
 * call the forget methods as they go, so no binding points at a freed object.
 */
#include "platform/d3d9/device.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <string>

#include "platform/d3d9/index_buffer.h"
#include "platform/d3d9/refusal.h"
#include "platform/d3d9/texture.h"
#include "platform/d3d9/vertex_buffer.h"
#include "platform/d3d9/vertex_program_internal.h"

namespace tolvanne::d3d9 {
namespace {

// The only vertex layout DrawPrimitiveUP accepts: a transformed position, a diffuse colour and one
// texture coordinate pair.
constexpr DWORD kPretransformedFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// Worked from the layout: XYZRHW is 4 floats (16 bytes), DIFFUSE is one DWORD (4) and TEX1 is 2
// floats (8), so 16 + 4 + 8 = 28 bytes per vertex.
constexpr UINT kPretransformedStride = 28;

// Formats a value for refusal messages; 16 chars hold "0x", at most 8 hex digits of a 32-bit DWORD
// and the terminator.
std::string hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// What a change of each render state calls for: its dirty group, and kFixedFunctionState
// when it reaches the API through the fixed-function stage's values (0: nothing in the
// API).
constexpr std::uint32_t kFixedFunctionState = 1u << 31;
// Built at compile time and indexed by the state number. A state that is not listed keeps 0, so
// SetRenderState stores it (for example D3DRS_LIGHTING) but marks nothing.
constexpr std::array<std::uint32_t, D3DRS_COUNT> kRenderStateEffects = [] {
  std::array<std::uint32_t, D3DRS_COUNT> effects{};
  for (D3DRENDERSTATETYPE state : {D3DRS_ZENABLE, D3DRS_ZWRITEENABLE, D3DRS_ZFUNC}) {
    effects[state] = kDirtyDepth;
  }
  for (D3DRENDERSTATETYPE state :
       {D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_BLENDOP}) {
    effects[state] = kDirtyBlend;
  }
  effects[D3DRS_CULLMODE] = kDirtyCull;
  effects[D3DRS_DITHERENABLE] = kDirtyRaster;
  effects[D3DRS_MULTISAMPLEANTIALIAS] = kDirtyRaster;
  // The alpha-test states set no dirty group; instead they raise fixedFunctionVersion, and
  // SetRenderState tests this bit first.
  for (D3DRENDERSTATETYPE state : {D3DRS_ALPHATESTENABLE, D3DRS_ALPHAFUNC, D3DRS_ALPHAREF}) {
    effects[state] = kFixedFunctionState;
  }
  return effects;
}();

// The vertex (or index) count of a draw; false for an unknown type.
bool primitiveVertices(D3DPRIMITIVETYPE type, UINT primitives, UINT* vertices) {
  // Worked counts for 10 primitives: points 10, line list 20, line strip 11, triangle list 30,
  // strip or fan 12.
  switch (type) {
    case D3DPT_POINTLIST:
      *vertices = primitives;
      return true;
    case D3DPT_LINELIST:
      *vertices = primitives * 2;
      return true;
    case D3DPT_LINESTRIP:
      *vertices = primitives + 1;
      return true;
    case D3DPT_TRIANGLELIST:
      *vertices = primitives * 3;
      return true;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
      *vertices = primitives + 2;
      return true;
    default:
      return false;
  }
}

}  // namespace

Device::Device(IDirect3D9* direct3D, win32::GraphicsApi api, const D3DPRESENT_PARAMETERS& params)
    : direct3D_(direct3D), api_(api), params_(params) {
  // Balanced by the Release in the destructor, so the Direct3D object outlives every device made
  // from it.
  direct3D_->AddRef();
  // Room for 16 regions up front, so Clear seldom has to grow the vector.
  clearRegions_.reserve(16);
}

Device* Device::create(IDirect3D9* direct3D, win32::GraphicsApi api, SDL_Window* window,
                       const D3DPRESENT_PARAMETERS& params, std::string* error) {
  auto* device = new Device(direct3D, api, params);
  // Render size: the back buffer is the render target, of the size a tool asked for or
  // else of the device's own size.
  int targetWidth = 0;
  int targetHeight = 0;
  // A width of 0 is read as "no size asked for", and the device then renders at the back buffer's
  // size.
  requestedRenderSize(&targetWidth, &targetHeight);
  if (targetWidth == 0) {
    targetWidth = static_cast<int>(params.BackBufferWidth);
    targetHeight = static_cast<int>(params.BackBufferHeight);
  }
  // Maps the back buffer's coordinates onto the chosen render target; Clear and the viewport's
  // pixel shift both use this mapping.
  device->render_ = mapRender(static_cast<int>(params.BackBufferWidth),
                              static_cast<int>(params.BackBufferHeight), targetWidth, targetHeight);
  device->hasDepth_ = params.EnableAutoDepthStencil != FALSE;
  // Must follow render_, because setViewportState computes the pixel shift from it.
  device->setDefaultStates();
  DeviceSetup setup;
  setup.window = window;
  setup.params = params;
  setup.mapping = device->render_;
  // Multisample types below 2 give 0 samples; from 2 up, the type number is used as the sample
  // count.
  setup.samples = params.MultiSampleType >= 2 ? static_cast<int>(params.MultiSampleType) : 0;
  setup.depth = device->hasDepth_;
  device->backend_ = api == win32::GraphicsApi::kVulkan ? createVulkanBackend(setup, error)
                                                        : createGlBackend(setup, error);
  // A backend factory reports failure by leaving ops null and writing the reason to error.
  if (!device->backend_.ops) {
    // Release rather than delete, since the destructor is private. The destructor skips the
    // backend because ops is null.
    device->Release();
    return nullptr;
  }
  return device;
}

Device::~Device() {
  // Guarded for a device whose backend was never made; see create's failure path.
  if (backend_.ops) backend_.ops->destroy(backend_.device);
  direct3D_->Release();
}

// The values of a fresh device.
void Device::setDefaultStates() {
  settlePending(state_);
  auto& rs = state_.renderStates;
  // Depth testing starts on only when the presentation parameters asked for an automatic depth
  // buffer.
  rs[D3DRS_ZENABLE] = params_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_ZWRITEENABLE] = TRUE;
  rs[D3DRS_ALPHATESTENABLE] = FALSE;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAREF] = 0;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_DITHERENABLE] = FALSE;
  rs[D3DRS_ALPHABLENDENABLE] = FALSE;
  rs[D3DRS_LIGHTING] = TRUE;
  rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
  rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;

  // Stage 0 multiplies the texture colour with the current colour and takes its alpha from the
  // texture; every later stage starts disabled.
  for (int stage = 0; stage < kStageCount; ++stage) {
    auto& ts = state_.stageStates[static_cast<std::size_t>(stage)];
    ts[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    ts[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
  }
  for (auto& ss : state_.samplerStates) {
    ss[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
    ss[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
    ss[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    ss[D3DSAMP_BORDERCOLOR] = 0;
    ss[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
    ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
  }
  // The viewport covers the whole back buffer with depth 0..1; setViewportState derives the pixel
  // shift from it.
  setViewportState({0, 0, params_.BackBufferWidth, params_.BackBufferHeight, 0.0f, 1.0f});
  // Marks every group, so the backend applies the whole state at its first use.
  state_.dirty = kDirtyAll;
  ++state_.fixedFunctionVersion;
}

// The viewport and what follows from it: the pixel centres of the render target.
void Device::setViewportState(const D3DVIEWPORT9& viewport) {
  state_.viewport = viewport;
  // The shift is recomputed whenever the viewport changes, because it depends on the viewport size
  // as well as the render mapping.
  ClipShift shift = pixelCentreShift(render_, viewport.Width, viewport.Height);
  state_.pixelShift = {shift.x, shift.y, 0.0f, 0.0f};
  // Sets both the viewport's dirty group and the version, so a consumer of either one sees the
  // change.
  state_.dirty |= kDirtyViewport;
  ++state_.fixedFunctionVersion;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
  if (!viewport) return refuse("SetViewport", "no viewport");
  // Example: on a 640x480 back buffer, a 320-wide viewport at X 400 ends at 720 and is refused.
  // Zero width or height is refused as well.
  bool inside = viewport->Width > 0 && viewport->Height > 0 &&
                viewport->X + viewport->Width <= params_.BackBufferWidth &&
                viewport->Y + viewport->Height <= params_.BackBufferHeight;
  if (!inside) {
    return refuse("SetViewport", "the viewport " + std::to_string(viewport->Width) + "x" +
                                     std::to_string(viewport->Height) + " at " +
                                     std::to_string(viewport->X) + "," +
                                     std::to_string(viewport->Y) + " leaves the " +
                                     std::to_string(params_.BackBufferWidth) + "x" +
                                     std::to_string(params_.BackBufferHeight) + " back buffer");
  }
  // Written as a negated range test so that a NaN for MinZ or MaxZ also fails, since every
  // comparison with NaN is false.
  if (!(viewport->MinZ >= 0.0f && viewport->MinZ <= 1.0f && viewport->MaxZ >= 0.0f &&
        viewport->MaxZ <= 1.0f)) {
    return refuse("SetViewport", "MinZ and MaxZ must lie in 0..1");
  }
  setViewportState(*viewport);
  return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
  if (!viewport) return refuse("GetViewport", "no viewport");
  *viewport = state_.viewport;
  return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  if (state >= D3DRS_COUNT) return refusef("SetRenderState", "state %u", state);
  DWORD& held = state_.renderStates[state];
  // Repeating a value changes neither the dirty bits nor the version, so redundant calls cost the
  // backend nothing.
  if (held == value) return D3D_OK;
  held = value;
  const std::uint32_t effect = kRenderStateEffects[state];
  if (effect & kFixedFunctionState) {
    ++state_.fixedFunctionVersion;
  } else {
    state_.dirty |= effect;
  }
  return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (state >= D3DRS_COUNT || !value) {
    return refusef("GetRenderState", "state %u or no output", state);
  }
  *value = state_.renderStates[state];
  return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  // Type 0 is refused because no stage state has that number.
  if (stage >= static_cast<DWORD>(kStageCount) || type == 0 || type >= D3DTSS_COUNT) {
    return refusef("SetTextureStageState", "stage %u, type %u", stage, type);
  }
  bool operation = type == D3DTSS_COLOROP || type == D3DTSS_ALPHAOP;
  // Values outside DISABLE..MODULATE are only reported once; the value is still stored and read
  // back by GetTextureStageState.
  if (stage == 0 && operation && (value < D3DTOP_DISABLE || value > D3DTOP_MODULATE)) {
    reportOnce("SetTextureStageState",
               "operation " + std::to_string(value) + " is not offered; stage 0 modulates");
  }
  // Enabling a later stage is reported but still stored, so GetTextureStageState returns what was
  // set.
  if (stage > 0 && type == D3DTSS_COLOROP && value != D3DTOP_DISABLE) {
    reportOnce("SetTextureStageState", "only texture stage 0 is offered; later stages stay off");
  }
  DWORD& held = state_.stageStates[stage][type];
  if (held == value) return D3D_OK;
  held = value;
  // Only stage 0 feeds the fixed-function values, so changes to later stages leave the version
  // alone.
  if (stage == 0) ++state_.fixedFunctionVersion;
  return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (stage >= static_cast<DWORD>(kStageCount) || type == 0 || type >= D3DTSS_COUNT || !value) {
    return refusef("GetTextureStageState", "stage %u, type %u", stage, type);
  }
  *value = state_.stageStates[stage][type];
  return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  settlePending(state_);
  if (sampler >= static_cast<DWORD>(kSamplerCount) || type == 0 || type >= D3DSAMP_COUNT) {
    return refusef("SetSamplerState", "sampler %u, type %u", sampler, type);
  }
  DWORD& held = state_.samplerStates[sampler][type];
  if (held == value) return D3D_OK;
  held = value;
  // Only sampler 0 has a dirty group; other samplers are stored just so their values can be read
  // back.
  if (sampler == 0) state_.dirty |= kDirtySampler0;
  return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  settlePending(state_);
  if (sampler >= static_cast<DWORD>(kSamplerCount) || type == 0 || type >= D3DSAMP_COUNT ||
      !value) {
    return refusef("GetSamplerState", "sampler %u, type %u", sampler, type);
  }
  *value = state_.samplerStates[sampler][type];
  return D3D_OK;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                      DWORD) {
  // Both must be given or both absent: a count of 0 with null rects means "the whole viewport".
  if ((count == 0) != (rects == nullptr)) {
    return refuse("Clear", "the rectangle count and the rectangles disagree");
  }
  // Zero flags and any unknown bit are refused before each known flag is checked on its own.
  if (flags == 0 || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) {
    return refuse("Clear", "flags " + hex(flags));
  }
  // Stencil clears are always refused, which is why the stencil value parameter has no name.
  if (flags & D3DCLEAR_STENCIL) return refuse("Clear", "the back buffer has no stencil");
  if ((flags & D3DCLEAR_ZBUFFER) && !hasDepth_) {
    return refuse("Clear", "the back buffer has no depth buffer");
  }
  // As in SetViewport, the negated test also rejects a NaN depth.
  if ((flags & D3DCLEAR_ZBUFFER) && !(z >= 0.0f && z <= 1.0f)) {
    return refuse("Clear", "depth " + std::to_string(z) + " is outside 0..1");
  }

  // Clear covers the viewport, or the given rectangles within it.
  const D3DVIEWPORT9& vp = state_.viewport;
  LONG vpLeft = static_cast<LONG>(vp.X);
  LONG vpTop = static_cast<LONG>(vp.Y);
  LONG vpRight = static_cast<LONG>(vp.X + vp.Width);
  LONG vpBottom = static_cast<LONG>(vp.Y + vp.Height);
  clearRegions_.clear();
  // Clips a rectangle to the viewport and drops it if nothing is left. Example: with a 640x480
  // viewport at 0,0, the rectangle (600,400)-(700,500) becomes (600,400)-(640,480), and one wholly
  // outside adds nothing.
  auto addRegion = [&](LONG left, LONG top, LONG right, LONG bottom) {
    left = std::max(left, vpLeft);
    top = std::max(top, vpTop);
    right = std::min(right, vpRight);
    bottom = std::min(bottom, vpBottom);
    if (left >= right || top >= bottom) return;
    // Render size: the region in the render target; the bars around the picture stay black.
    clearRegions_.push_back(toTarget(render_, left, top, right, bottom));
  };
  if (count == 0) {
    addRegion(vpLeft, vpTop, vpRight, vpBottom);
  } else {
    for (DWORD i = 0; i < count; ++i) addRegion(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
  }
  // The region list may be empty when every rectangle fell outside the viewport; the backend is
  // still called with a size of 0.
  backend_.ops->clear(backend_.device, state_, flags, color, z, clearRegions_.data(),
                      clearRegions_.size());
  return D3D_OK;
}

HRESULT Device::BeginScene() {
  // Scenes do not nest; the flag only decides whether draws are allowed.
  if (state_.inScene) return refusef("BeginScene", "a scene has begun already");
  state_.inScene = true;
  return D3D_OK;
}

HRESULT Device::EndScene() {
  if (!state_.inScene) return refusef("EndScene", "no scene has begun");
  state_.inScene = false;
  return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  settlePending(state_);
  if (stage >= static_cast<DWORD>(kSamplerCount)) {
    return refusef("SetTexture", "stage %u", stage);
  }
  // Every texture of the layer is a Texture.
  auto* ours = static_cast<Texture*>(static_cast<IDirect3DTexture9*>(texture));
  // The binding holds no reference; the texture clears it through forgetTexture when it goes.
  if (ours && ours->device() != this) return refusef("SetTexture", "a texture of another device");
  if (state_.textures[stage] == ours) return D3D_OK;
  state_.textures[stage] = ours;
  // Only stage 0 has a dirty group; other stages are stored for GetTexture.
  if (stage == 0) state_.dirty |= kDirtyTexture0;
  return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
  settlePending(state_);
  if (stage >= static_cast<DWORD>(kSamplerCount) || !texture) {
    return refusef("GetTexture", "stage %u or no output", stage);
  }
  Texture* held = state_.textures[stage];
  // The caller gets its own reference, as COM getters do; an empty stage gives null with nothing
  // added.
  if (held) held->AddRef();
  *texture = held;
  return D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf) {
  // FVF and declaration exclude each other. Vertex input is marked only when a declaration is
  // dropped, since changing just the FVF marks nothing.
  state_.fvf = fvf;
  if (state_.declaration) state_.dirty |= kDirtyVertexInput;
  state_.declaration = nullptr;
  return D3D_OK;
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
  auto* ours = static_cast<VertexDeclaration*>(declaration);
  if (ours && ours->device() != this) {
    return refusef("SetVertexDeclaration", "a declaration of another device");
  }
  if (state_.declaration != ours) state_.dirty |= kDirtyVertexInput;
  state_.declaration = ours;
  // Clearing the FVF means DrawPrimitiveUP refuses until SetFVF is called again.
  state_.fvf = 0;
  return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                                UINT stride) {
  if (stream >= static_cast<UINT>(kStreamCount)) {
    return refusef("SetStreamSource", "stream %u", stream);
  }
  auto* ours = static_cast<VertexBuffer*>(buffer);
  if (ours && ours->device() != this) {
    return refusef("SetStreamSource", "a buffer of another device");
  }
  StreamSource& held = state_.streams[stream];
  // Vertex input is marked only when the buffer, offset or stride actually changes.
  if (held.buffer == ours && held.offset == offset && held.stride == stride) return D3D_OK;
  held = {ours, offset, stride};
  state_.dirty |= kDirtyVertexInput;
  return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* buffer) {
  auto* ours = static_cast<IndexBuffer*>(buffer);
  if (ours && ours->device() != this) return refusef("SetIndices", "a buffer of another device");
  // No dirty group is set; DrawIndexedPrimitive reads the index buffer from the state at each
  // draw.
  state_.indices = ours;
  return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer9** buffer, HANDLE* shared) {
  // Shared handles are refused. The output is written even on failure and stays null unless the
  // factory set it.
  if (!buffer || shared) return refuse("CreateVertexBuffer", "no output, or a shared handle");
  VertexBuffer* created = nullptr;
  HRESULT result = VertexBuffer::create(this, length, usage, fvf, pool, &created);
  *buffer = created;
  return result;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** buffer, HANDLE* shared) {
  if (!buffer || shared) return refuse("CreateIndexBuffer", "no output, or a shared handle");
  IndexBuffer* created = nullptr;
  HRESULT result = IndexBuffer::create(this, length, usage, format, pool, &created);
  *buffer = created;
  return result;
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared) {
  if (!texture || shared) return refuse("CreateTexture", "no output, or a shared handle");
  Texture* created = nullptr;
  HRESULT result = Texture::create(this, width, height, levels, usage, format, pool, &created);
  *texture = created;
  return result;
}

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                        IDirect3DVertexDeclaration9** declaration) {
  if (!elements || !declaration) return refuse("CreateVertexDeclaration", "no elements or output");
  VertexDeclaration* created = nullptr;
  HRESULT result = VertexDeclaration::create(this, elements, &created);
  *declaration = created;
  return result;
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data,
                                UINT stride) {
  UINT vertices = 0;
  settlePending(state_);
  if (!state_.inScene) return refusef("DrawPrimitiveUP", "drawing outside BeginScene/EndScene");
  if (!primitiveVertices(type, primitiveCount, &vertices)) {
    return refusef("DrawPrimitiveUP", "primitive type %u", type);
  }
  // A stride of 28 or more is accepted; any bytes beyond the layout are skipped.
  if (!data || stride < kPretransformedStride) {
    return refusef("DrawPrimitiveUP", "no vertices, or a stride below 28");
  }
  // Refused when a declaration is bound, even if the FVF would match, because SetVertexDeclaration
  // zeroes the FVF.
  if (state_.declaration || state_.fvf != kPretransformedFvf) {
    return refusef("DrawPrimitiveUP", "only FVF 0x144 vertices are offered here (FVF 0x%X)",
                   state_.fvf);
  }
  // Stream 0 reads as unset after a DrawPrimitiveUP, as on the platform.
  if (state_.streams[0].buffer) state_.dirty |= kDirtyVertexInput;
  // Cleared after every accepted call, including one with 0 primitives.
  state_.streams[0] = {};
  // Zero primitives succeed once every check has passed, without reaching the backend.
  if (primitiveCount == 0) return D3D_OK;
  backend_.ops->drawUser(backend_.device, state_, {type, vertices, data, stride});
  return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT, UINT,
                                     UINT startIndex, UINT primitiveCount) {
  UINT indices = 0;
  settlePending(state_);
  if (!state_.inScene) {
    return refusef("DrawIndexedPrimitive", "drawing outside BeginScene/EndScene");
  }
  if (!primitiveVertices(type, primitiveCount, &indices)) {
    return refusef("DrawIndexedPrimitive", "primitive type %u", type);
  }
  VertexDeclaration* declaration = state_.declaration;
  if (!declaration) {
    return refusef("DrawIndexedPrimitive",
                   "indexed draws take a vertex declaration (FVF 0x%X is not offered here)",
                   state_.fvf);
  }
  VertexProgram* program = state_.vertexProgram;
  if (!program) {
    return refusef("DrawIndexedPrimitive",
                   "no vertex program is set (fixed-function vertex processing is not offered)");
  }
  IndexBuffer* indexBuffer = state_.indices;
  if (!indexBuffer) return refusef("DrawIndexedPrimitive", "no index buffer is set");
  // Written as a subtraction so that startIndex + indices cannot wrap. Example: with 100 indices,
  // startIndex 90 and 4 list triangles, 12 exceeds the 10 left and is refused.
  if (startIndex > indexBuffer->indexCount() || indices > indexBuffer->indexCount() - startIndex) {
    return refusef("DrawIndexedPrimitive", "the indices pass the end of the index buffer");
  }
  // Visits each set bit of the declaration's stream mask: mask &= mask - 1 clears the lowest bit
  // and countr_zero gives its index. A mask of 0b101 checks streams 0 and 2.
  for (std::uint32_t mask = declaration->streamMask(); mask != 0; mask &= mask - 1) {
    const int stream = std::countr_zero(mask);
    const StreamSource& source = state_.streams[static_cast<std::size_t>(stream)];
    if (!source.buffer || source.stride == 0) {
      return refusef("DrawIndexedPrimitive", "stream %d holds no buffer, or its stride is 0",
                     stream);
    }
  }
  if (primitiveCount == 0) return D3D_OK;
  // The minIndex and vertexCount arguments are unnamed and not passed on; baseVertex goes to the
  // backend as given.
  backend_.ops->drawIndexed(backend_.device, state_, type, indices, baseVertex, startIndex);
  return D3D_OK;
}

void Device::addDeclaration(VertexDeclaration* declaration) {
  // Not a counted reference; forgetDeclaration removes the entry, and prepareDraws hands the whole
  // list to the backend.
  declarations_.push_back(declaration);
}

void Device::forgetTexture(Texture* texture) {
  settlePending(state_);
  // Clears every stage the texture was bound to. Texture 0's group is marked whether or not the
  // texture was bound there.
  for (Texture*& bound : state_.textures) {
    if (bound == texture) bound = nullptr;
  }
  state_.dirty |= kDirtyTexture0;
}

void Device::forgetVertexBuffer(VertexBuffer* buffer) {
  // Every stream holding the buffer is emptied, so a draw cannot read a freed buffer.
  for (StreamSource& stream : state_.streams) {
    if (stream.buffer == buffer) stream = {};
  }
  state_.dirty |= kDirtyVertexInput;
}

void Device::forgetIndexBuffer(IndexBuffer* buffer) {
  if (state_.indices == buffer) state_.indices = nullptr;
  state_.dirty |= kDirtyVertexInput;
}

void Device::forgetDeclaration(VertexDeclaration* declaration) {
  if (state_.declaration == declaration) state_.declaration = nullptr;
  std::erase(declarations_, declaration);
  // Reads the serial from the declaration, so this call must come before the declaration's memory
  // is freed; the backend is told by serial, not by pointer.
  backend_.ops->forgetDeclaration(backend_.device, declaration->serial());
  state_.dirty |= kDirtyVertexInput;
}

void Device::forgetVertexProgram(VertexProgram* program) {
  settlePending(state_);
  // Only the binding is cleared; no dirty group is set.
  if (state_.vertexProgram == program) state_.vertexProgram = nullptr;
}

void Device::prepareDraws(VertexProgram* const* programs, std::size_t count) {
  settlePending(state_);
  // Passes every live declaration along with the given programs, so the backend can prepare each
  // pairing before the first draw.
  backend_.ops->prepareDraws(backend_.device, state_, declarations_, programs, count);
}

}  // namespace tolvanne::d3d9
