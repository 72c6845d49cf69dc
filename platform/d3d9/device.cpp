#include "platform/d3d9/device.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdio>
#include <string>

#include "platform/d3d9/gl_state_cache.h"
#include "platform/d3d9/index_buffer.h"
#include "platform/d3d9/refusal.h"
#include "platform/d3d9/texture.h"
#include "platform/d3d9/vertex_attributes.h"
#include "platform/d3d9/vertex_buffer.h"
#include "platform/d3d9/vertex_program_internal.h"

namespace tolvanne::d3d9 {
namespace {

constexpr DWORD kPretransformedFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr UINT kPretransformedStride = 28;

std::string hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// What a change of each render state calls for: its dirty group, and kFixedFunctionState
// when it reaches GL through the fixed-function uniforms (0: nothing in GL).
constexpr std::uint32_t kFixedFunctionState = 1u << 31;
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
  for (D3DRENDERSTATETYPE state : {D3DRS_ALPHATESTENABLE, D3DRS_ALPHAFUNC, D3DRS_ALPHAREF}) {
    effects[state] = kFixedFunctionState;
  }
  return effects;
}();

GLenum compareFunc(DWORD func, const char* state) {
  switch (func) {
    case D3DCMP_NEVER:
      return GL_NEVER;
    case D3DCMP_LESS:
      return GL_LESS;
    case D3DCMP_EQUAL:
      return GL_EQUAL;
    case D3DCMP_LESSEQUAL:
      return GL_LEQUAL;
    case D3DCMP_GREATER:
      return GL_GREATER;
    case D3DCMP_NOTEQUAL:
      return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL:
      return GL_GEQUAL;
    case D3DCMP_ALWAYS:
      return GL_ALWAYS;
    default:
      reportOnce(state, "comparison " + std::to_string(func) + " is not offered; ALWAYS used");
      return GL_ALWAYS;
  }
}

GLenum blendFactor(DWORD factor, const char* state) {
  switch (factor) {
    case D3DBLEND_ZERO:
      return GL_ZERO;
    case D3DBLEND_ONE:
      return GL_ONE;
    case D3DBLEND_SRCCOLOR:
      return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
      return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
      return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
      return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
      return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
      return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
      return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
      return GL_ONE_MINUS_DST_COLOR;
    default:
      reportOnce(state, "blend factor " + std::to_string(factor) + " is not offered; ONE used");
      return GL_ONE;
  }
}

GLenum filterOf(DWORD filter) { return filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST; }

GLint minFilterOf(DWORD minFilter, DWORD mipFilter) {
  bool linear = minFilter == D3DTEXF_LINEAR;
  switch (mipFilter) {
    case D3DTEXF_POINT:
      return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    case D3DTEXF_LINEAR:
      return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    default:
      return linear ? GL_LINEAR : GL_NEAREST;
  }
}

GLint wrapOf(DWORD address) {
  switch (address) {
    case D3DTADDRESS_MIRROR:
      return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
      return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
      return GL_CLAMP_TO_BORDER;
    default:
      return GL_REPEAT;
  }
}

std::array<float, 4> colourOf(D3DCOLOR colour) {
  return {static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
          static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
          static_cast<float>(colour & 0xFF) / 255.0f,
          static_cast<float>((colour >> 24) & 0xFF) / 255.0f};
}

// GL primitive mode and vertex (or index) count of a draw; false for an unknown type.
bool primitiveShape(D3DPRIMITIVETYPE type, UINT primitives, GLenum* mode, UINT* vertices) {
  switch (type) {
    case D3DPT_POINTLIST:
      *mode = GL_POINTS;
      *vertices = primitives;
      return true;
    case D3DPT_LINELIST:
      *mode = GL_LINES;
      *vertices = primitives * 2;
      return true;
    case D3DPT_LINESTRIP:
      *mode = GL_LINE_STRIP;
      *vertices = primitives + 1;
      return true;
    case D3DPT_TRIANGLELIST:
      *mode = GL_TRIANGLES;
      *vertices = primitives * 3;
      return true;
    case D3DPT_TRIANGLESTRIP:
      *mode = GL_TRIANGLE_STRIP;
      *vertices = primitives + 2;
      return true;
    case D3DPT_TRIANGLEFAN:
      *mode = GL_TRIANGLE_FAN;
      *vertices = primitives + 2;
      return true;
    default:
      return false;
  }
}

std::atomic<bool> clipControlAllowed{true};

bool sameRow(const SamplerRow& a, const SamplerRow& b) {
  DWORD differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differ |= a[i] ^ b[i];
  return differ == 0;
}

}  // namespace

void allowClipControl(bool allowed) { clipControlAllowed = allowed; }

Device::Device(IDirect3D9* direct3D, SDL_Window* window, SDL_GLContext context,
               const D3DPRESENT_PARAMETERS& params)
    : direct3D_(direct3D), window_(window), context_(context), params_(params) {
  direct3D_->AddRef();
}

Device* Device::create(IDirect3D9* direct3D, SDL_Window* window, SDL_GLContext context,
                       const D3DPRESENT_PARAMETERS& params, std::string* error) {
  auto* device = new Device(direct3D, window, context, params);
  if (!device->initialise(error)) {
    device->Release();
    return nullptr;
  }
  return device;
}

bool Device::initialise(std::string* error) {
  GlCache& gl = state_.gl;
  // D3D9 clip space keeps z in 0..w, and the back buffer is stored top row first (row 0
  // of GL's window coordinates is the image's top row), so that reading it back needs no
  // flip and GL's tie-break on pixel centres lying on an edge falls as D3D9's top-left
  // rule does. Without glClipControl the vertex helper flips y and remaps z instead.
  bool clipControl = clipControlAllowed &&
                     (epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control"));
  if (clipControl) {
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glcache::countCalls(gl);
  }
  // D3D9's front faces are clockwise on screen. A flip of y in the vertex helper turns
  // them counter-clockwise in GL's window coordinates; the upper-left clip origin
  // reverses GL's sense of facing itself.
  glFrontFace(clipControl ? GL_CW : GL_CCW);
  glcache::countCalls(gl);

  // Render size: the back buffer is the render target, of the size a tool asked for or
  // else of the device's own size.
  int targetWidth = 0;
  int targetHeight = 0;
  requestedRenderSize(&targetWidth, &targetHeight);
  if (targetWidth == 0) {
    targetWidth = static_cast<int>(params_.BackBufferWidth);
    targetHeight = static_cast<int>(params_.BackBufferHeight);
  }
  render_ = mapRender(static_cast<int>(params_.BackBufferWidth),
                      static_cast<int>(params_.BackBufferHeight), targetWidth, targetHeight);
  GLsizei samples =
      params_.MultiSampleType >= 2 ? static_cast<GLsizei>(params_.MultiSampleType) : 0;
  if (!createBackBuffer(gl, targetWidth, targetHeight, samples,
                        params_.EnableAutoDepthStencil != FALSE, &backBuffer_, error)) {
    return false;
  }
  std::string log;
  if (!createFixedFunction(gl, !clipControl, &fixedFunction_, &log)) {
    if (error) *error = log;
    return false;
  }

  glGenBuffers(1, &streamBuffer_);
  glGenVertexArrays(1, &streamVertexArray_);
  glcache::countCalls(gl, 2);
  glcache::bindVertexArray(gl, streamVertexArray_);
  for (int location :
       {attributeLocation(D3DDECLUSAGE_POSITION, 0), attributeLocation(D3DDECLUSAGE_COLOR, 0),
        attributeLocation(D3DDECLUSAGE_TEXCOORD, 0)}) {
    glEnableVertexAttribArray(static_cast<GLuint>(location));
    glcache::countCalls(gl);
  }

  setDefaultStates();
  glcache::bindFramebuffer(gl, GL_DRAW_FRAMEBUFFER, backBuffer_.framebuffer);
  GLenum glError = glGetError();
  if (glError != GL_NO_ERROR) {
    if (error) *error = "GL error " + hex(glError) + " while setting the device up";
    return false;
  }
  return true;
}

Device::~Device() {
  makeCurrent();
  GlCache& gl = state_.gl;
  destroyFences(gl, fences_);
  destroyVertexArrays(gl, vertexArrays_);
  glcache::deleteVertexArray(gl, streamVertexArray_);
  glcache::deleteBuffer(gl, streamBuffer_);
  destroyFixedFunction(gl, &fixedFunction_);
  destroyBackBuffer(gl, &backBuffer_);
  SDL_GL_DeleteContext(context_);
  direct3D_->Release();
}

void Device::makeCurrent() {
  if (SDL_GL_GetCurrentContext() != context_) SDL_GL_MakeCurrent(window_, context_);
}

// The values of a fresh device.
void Device::setDefaultStates() {
  auto& rs = state_.renderStates;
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
  state_.viewport = {0, 0, params_.BackBufferWidth, params_.BackBufferHeight, 0.0f, 1.0f};
  state_.dirty = kDirtyAll;
  ++state_.fixedFunctionVersion;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
  if (!viewport) return refuse("SetViewport", "no viewport");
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
  if (!(viewport->MinZ >= 0.0f && viewport->MinZ <= 1.0f && viewport->MaxZ >= 0.0f &&
        viewport->MaxZ <= 1.0f)) {
    return refuse("SetViewport", "MinZ and MaxZ must lie in 0..1");
  }
  state_.viewport = *viewport;
  state_.dirty |= kDirtyViewport;
  ++state_.fixedFunctionVersion;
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
  if (stage >= static_cast<DWORD>(kStageCount) || type == 0 || type >= D3DTSS_COUNT) {
    return refusef("SetTextureStageState", "stage %u, type %u", stage, type);
  }
  bool operation = type == D3DTSS_COLOROP || type == D3DTSS_ALPHAOP;
  if (stage == 0 && operation && (value < D3DTOP_DISABLE || value > D3DTOP_MODULATE)) {
    reportOnce("SetTextureStageState",
               "operation " + std::to_string(value) + " is not offered; stage 0 modulates");
  }
  if (stage > 0 && type == D3DTSS_COLOROP && value != D3DTOP_DISABLE) {
    reportOnce("SetTextureStageState", "only texture stage 0 is offered; later stages stay off");
  }
  DWORD& held = state_.stageStates[stage][type];
  if (held == value) return D3D_OK;
  held = value;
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
  if (sampler >= static_cast<DWORD>(kSamplerCount) || type == 0 || type >= D3DSAMP_COUNT) {
    return refusef("SetSamplerState", "sampler %u, type %u", sampler, type);
  }
  DWORD& held = state_.samplerStates[sampler][type];
  if (held == value) return D3D_OK;
  held = value;
  if (sampler == 0) state_.dirty |= kDirtySampler0;
  return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  if (sampler >= static_cast<DWORD>(kSamplerCount) || type == 0 || type >= D3DSAMP_COUNT ||
      !value) {
    return refusef("GetSamplerState", "sampler %u, type %u", sampler, type);
  }
  *value = state_.samplerStates[sampler][type];
  return D3D_OK;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                      DWORD) {
  if ((count == 0) != (rects == nullptr)) {
    return refuse("Clear", "the rectangle count and the rectangles disagree");
  }
  if (flags == 0 || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) {
    return refuse("Clear", "flags " + hex(flags));
  }
  if (flags & D3DCLEAR_STENCIL) return refuse("Clear", "the back buffer has no stencil");
  if ((flags & D3DCLEAR_ZBUFFER) && !backBuffer_.hasDepth) {
    return refuse("Clear", "the back buffer has no depth buffer");
  }
  if ((flags & D3DCLEAR_ZBUFFER) && !(z >= 0.0f && z <= 1.0f)) {
    return refuse("Clear", "depth " + std::to_string(z) + " is outside 0..1");
  }
  makeCurrent();
  GlCache& gl = state_.gl;
  glcache::bindFramebuffer(gl, GL_DRAW_FRAMEBUFFER, backBuffer_.framebuffer);
  GLbitfield mask = 0;
  if (flags & D3DCLEAR_TARGET) {
    glcache::setClearColor(gl, colourOf(color));
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if (flags & D3DCLEAR_ZBUFFER) {
    // Clear writes depth whatever ZWRITEENABLE says; the next draw puts the mask back.
    glcache::setClearDepth(gl, z);
    glcache::setDepthMask(gl, true);
    state_.dirty |= kDirtyDepth;
    mask |= GL_DEPTH_BUFFER_BIT;
  }

  // Clear covers the viewport, or the given rectangles within it.
  const D3DVIEWPORT9& vp = state_.viewport;
  LONG vpLeft = static_cast<LONG>(vp.X);
  LONG vpTop = static_cast<LONG>(vp.Y);
  LONG vpRight = static_cast<LONG>(vp.X + vp.Width);
  LONG vpBottom = static_cast<LONG>(vp.Y + vp.Height);
  auto clearRegion = [&](LONG left, LONG top, LONG right, LONG bottom) {
    left = std::max(left, vpLeft);
    top = std::max(top, vpTop);
    right = std::min(right, vpRight);
    bottom = std::min(bottom, vpBottom);
    if (left >= right || top >= bottom) return;
    // Render size: the region in the render target; the bars around the picture stay black.
    PixelRect region = toTarget(render_, left, top, right, bottom);
    bool whole = region.x == 0 && region.y == 0 && region.width == backBuffer_.width &&
                 region.height == backBuffer_.height;
    glcache::setEnabled(gl, GL_SCISSOR_TEST, !whole);
    if (!whole) glcache::setScissor(gl, region.x, region.y, region.width, region.height);
    glClear(mask);
    glcache::countCalls(gl);
  };
  if (count == 0) {
    clearRegion(vpLeft, vpTop, vpRight, vpBottom);
  } else {
    for (DWORD i = 0; i < count; ++i)
      clearRegion(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
  }
  return D3D_OK;
}

HRESULT Device::BeginScene() {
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
  if (stage >= static_cast<DWORD>(kSamplerCount)) {
    return refusef("SetTexture", "stage %u", stage);
  }
  // Every texture of the layer is a Texture.
  auto* ours = static_cast<Texture*>(static_cast<IDirect3DTexture9*>(texture));
  if (ours && ours->device() != this) return refusef("SetTexture", "a texture of another device");
  if (state_.textures[stage] == ours) return D3D_OK;
  state_.textures[stage] = ours;
  if (stage == 0) state_.dirty |= kDirtyTexture0;
  return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
  if (stage >= static_cast<DWORD>(kSamplerCount) || !texture) {
    return refusef("GetTexture", "stage %u or no output", stage);
  }
  Texture* held = state_.textures[stage];
  if (held) held->AddRef();
  *texture = held;
  return D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf) {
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
  if (held.buffer == ours && held.offset == offset && held.stride == stride) return D3D_OK;
  held = {ours, offset, stride};
  state_.dirty |= kDirtyVertexInput;
  return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* buffer) {
  auto* ours = static_cast<IndexBuffer*>(buffer);
  if (ours && ours->device() != this) return refusef("SetIndices", "a buffer of another device");
  state_.indices = ours;
  return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer9** buffer, HANDLE* shared) {
  if (!buffer || shared) return refuse("CreateVertexBuffer", "no output, or a shared handle");
  makeCurrent();
  VertexBuffer* created = nullptr;
  HRESULT result = VertexBuffer::create(this, length, usage, fvf, pool, &created);
  *buffer = created;
  return result;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** buffer, HANDLE* shared) {
  if (!buffer || shared) return refuse("CreateIndexBuffer", "no output, or a shared handle");
  makeCurrent();
  IndexBuffer* created = nullptr;
  HRESULT result = IndexBuffer::create(this, length, usage, format, pool, &created);
  *buffer = created;
  return result;
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared) {
  if (!texture || shared) return refuse("CreateTexture", "no output, or a shared handle");
  makeCurrent();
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

void Device::applyStates() {
  GlCache& gl = state_.gl;
  const auto& rs = state_.renderStates;
  std::uint32_t dirty = state_.dirty;
  glcache::bindFramebuffer(gl, GL_DRAW_FRAMEBUFFER, backBuffer_.framebuffer);
  glcache::setEnabled(gl, GL_SCISSOR_TEST, false);
  if (dirty & kDirtyViewport) {
    // Render size: the viewport in the render target, and the pixel centres that follow.
    const D3DVIEWPORT9& vp = state_.viewport;
    PixelRect target = toTarget(render_, vp.X, vp.Y, vp.X + vp.Width, vp.Y + vp.Height);
    glcache::setViewport(gl, target.x, target.y, target.width, target.height);
    glcache::setDepthRange(gl, vp.MinZ, vp.MaxZ);
    ClipShift shift = pixelCentreShift(render_, vp.Width, vp.Height);
    state_.pixelShift = {shift.x, shift.y, 0.0f, 0.0f};
  }
  if (dirty & kDirtyDepth) {
    bool test = backBuffer_.hasDepth && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    glcache::setEnabled(gl, GL_DEPTH_TEST, test);
    // With the test off GL writes no depth either, as D3D9 does.
    if (test) {
      glcache::setDepthFunc(gl, compareFunc(rs[D3DRS_ZFUNC], "D3DRS_ZFUNC"));
      glcache::setDepthMask(gl, rs[D3DRS_ZWRITEENABLE] != FALSE);
    }
  }
  if (dirty & kDirtyBlend) {
    bool blend = rs[D3DRS_ALPHABLENDENABLE] != FALSE;
    glcache::setEnabled(gl, GL_BLEND, blend);
    if (blend) {
      glcache::setBlendFunc(gl, blendFactor(rs[D3DRS_SRCBLEND], "D3DRS_SRCBLEND"),
                            blendFactor(rs[D3DRS_DESTBLEND], "D3DRS_DESTBLEND"));
      if (rs[D3DRS_BLENDOP] != D3DBLENDOP_ADD) {
        reportOnce("D3DRS_BLENDOP",
                   "operation " + std::to_string(rs[D3DRS_BLENDOP]) + " is not offered; ADD used");
      }
      glcache::setBlendEquation(gl, GL_FUNC_ADD);
    }
  }
  if (dirty & kDirtyCull) {
    // Front faces are D3D9's clockwise ones (see initialise): CCW culls the back faces.
    DWORD mode = rs[D3DRS_CULLMODE];
    bool cull = mode == D3DCULL_CW || mode == D3DCULL_CCW;
    if (!cull && mode != D3DCULL_NONE) {
      reportOnce("D3DRS_CULLMODE", "mode " + std::to_string(mode) + " is not offered; NONE used");
    }
    glcache::setEnabled(gl, GL_CULL_FACE, cull);
    if (cull) glcache::setCullFace(gl, mode == D3DCULL_CCW ? GL_BACK : GL_FRONT);
  }
  if (dirty & kDirtyRaster) {
    glcache::setEnabled(gl, GL_DITHER, rs[D3DRS_DITHERENABLE] != FALSE);
    glcache::setEnabled(gl, GL_MULTISAMPLE, rs[D3DRS_MULTISAMPLEANTIALIAS] != FALSE);
  }
  if (dirty & kDirtyTexture0) {
    Texture* texture = state_.textures[0];
    glcache::bindTexture(gl, 0, texture ? texture->name() : fixedFunction_.whiteTexture);
  }
  // Sampler 0 is dirty at most draws of an effect (its passes set it, End puts it back),
  // mostly to the states of the draw before.
  if ((dirty & kDirtySampler0) && !sameRow(state_.samplerStates[0], sampler0Sent_)) {
    const auto& ss = state_.samplerStates[0];
    sampler0Sent_ = ss;
    SamplerParameters wanted;
    wanted.minFilter = minFilterOf(ss[D3DSAMP_MINFILTER], ss[D3DSAMP_MIPFILTER]);
    wanted.magFilter = static_cast<GLint>(filterOf(ss[D3DSAMP_MAGFILTER]));
    wanted.wrapS = wrapOf(ss[D3DSAMP_ADDRESSU]);
    wanted.wrapT = wrapOf(ss[D3DSAMP_ADDRESSV]);
    wanted.border = colourOf(ss[D3DSAMP_BORDERCOLOR]);
    glcache::bindSampler(gl, 0, fixedFunction_.sampler);
    glcache::setSamplerParameters(gl, fixedFunction_.sampler, fixedFunction_.samplerHeld, wanted);
  }
  // The vertex input is the indexed draws' own: they find its vertex array when it changed.
  state_.dirty &= kDirtyVertexInput;
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data,
                                UINT stride) {
  GLenum mode = 0;
  UINT vertices = 0;
  if (!state_.inScene) return refusef("DrawPrimitiveUP", "drawing outside BeginScene/EndScene");
  if (!primitiveShape(type, primitiveCount, &mode, &vertices)) {
    return refusef("DrawPrimitiveUP", "primitive type %u", type);
  }
  if (!data || stride < kPretransformedStride) {
    return refusef("DrawPrimitiveUP", "no vertices, or a stride below 28");
  }
  if (state_.declaration || state_.fvf != kPretransformedFvf) {
    return refusef("DrawPrimitiveUP", "only FVF 0x144 vertices are offered here (FVF 0x%X)",
                   state_.fvf);
  }
  // Stream 0 reads as unset after a DrawPrimitiveUP, as on the platform.
  if (state_.streams[0].buffer) state_.dirty |= kDirtyVertexInput;
  state_.streams[0] = {};
  if (primitiveCount == 0) return D3D_OK;

  makeCurrent();
  applyStates();
  GlCache& gl = state_.gl;
  applyFixedFunction(gl, fixedFunction_.pretransformed, state_);
  glcache::bindVertexArray(gl, streamVertexArray_);
  glcache::bindBuffer(gl, GL_ARRAY_BUFFER, streamBuffer_);
  // A fresh store each draw: GL need not wait for the previous draw to finish with it.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices) * stride, data, GL_STREAM_DRAW);
  glcache::countCalls(gl);
  if (streamStride_ != stride) {
    auto gstride = static_cast<GLsizei>(stride);
    glVertexAttribPointer(static_cast<GLuint>(attributeLocation(D3DDECLUSAGE_POSITION, 0)), 4,
                          GL_FLOAT, GL_FALSE, gstride, reinterpret_cast<const void*>(0));
    glVertexAttribPointer(static_cast<GLuint>(attributeLocation(D3DDECLUSAGE_COLOR, 0)), GL_BGRA,
                          GL_UNSIGNED_BYTE, GL_TRUE, gstride, reinterpret_cast<const void*>(16));
    glVertexAttribPointer(static_cast<GLuint>(attributeLocation(D3DDECLUSAGE_TEXCOORD, 0)), 2,
                          GL_FLOAT, GL_FALSE, gstride, reinterpret_cast<const void*>(20));
    glcache::countCalls(gl, 3);
    streamStride_ = stride;
  }
  glDrawArrays(mode, 0, static_cast<GLsizei>(vertices));
  glcache::countCalls(gl);
  return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT, UINT,
                                     UINT startIndex, UINT primitiveCount) {
  GLenum mode = 0;
  UINT indices = 0;
  if (!state_.inScene) {
    return refusef("DrawIndexedPrimitive", "drawing outside BeginScene/EndScene");
  }
  if (!primitiveShape(type, primitiveCount, &mode, &indices)) {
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
  if (startIndex > indexBuffer->indexCount() || indices > indexBuffer->indexCount() - startIndex) {
    return refusef("DrawIndexedPrimitive", "the indices pass the end of the index buffer");
  }
  for (std::uint32_t mask = declaration->streamMask(); mask != 0; mask &= mask - 1) {
    const int stream = std::countr_zero(mask);
    const StreamSource& source = state_.streams[static_cast<std::size_t>(stream)];
    if (!source.buffer || source.stride == 0) {
      return refusef("DrawIndexedPrimitive", "stream %d holds no buffer, or its stride is 0",
                     stream);
    }
  }
  if (primitiveCount == 0) return D3D_OK;

  makeCurrent();
  applyStates();
  GlCache& gl = state_.gl;
  LinkedProgram& linked = linkedProgramOf(*program);
  applyFixedFunction(gl, linked, state_);
  uploadUniforms(gl, *program);
  if ((state_.dirty & kDirtyVertexInput) || !vertexArray_) {
    vertexArray_ = &vertexArrayFor(gl, vertexArrays_, *declaration, state_.streams);
    state_.dirty &= ~kDirtyVertexInput;
  }
  CachedVertexArray& vertexArray = *vertexArray_;
  glcache::bindVertexArray(gl, vertexArray.name);
  if (vertexArray.elementBuffer != indexBuffer->serial()) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer->name());
    glcache::countCalls(gl);
    vertexArray.elementBuffer = indexBuffer->serial();
  }
  std::uintptr_t offset = static_cast<std::uintptr_t>(startIndex) * indexBuffer->indexSize();
  glDrawElementsBaseVertex(mode, static_cast<GLsizei>(indices), indexBuffer->indexType(),
                           reinterpret_cast<const void*>(offset), baseVertex);
  glcache::countCalls(gl);
  return D3D_OK;
}

void Device::forgetTexture(Texture* texture) {
  for (Texture*& bound : state_.textures) {
    if (bound == texture) bound = nullptr;
  }
  state_.dirty |= kDirtyTexture0;
}

void Device::forgetVertexBuffer(VertexBuffer* buffer) {
  for (StreamSource& stream : state_.streams) {
    if (stream.buffer == buffer) stream = {};
  }
  forgetBufferArrays(state_.gl, vertexArrays_, buffer->serial());
  forgetVertexArray();
}

void Device::forgetIndexBuffer(IndexBuffer* buffer) {
  if (state_.indices == buffer) state_.indices = nullptr;
  forgetBufferArrays(state_.gl, vertexArrays_, buffer->serial());
  forgetVertexArray();
}

void Device::forgetDeclaration(VertexDeclaration* declaration) {
  if (state_.declaration == declaration) state_.declaration = nullptr;
  forgetDeclarationArrays(state_.gl, vertexArrays_, declaration->serial());
  forgetVertexArray();
}

// The entry of the last indexed draw may have gone: the next one looks again.
void Device::forgetVertexArray() {
  vertexArray_ = nullptr;
  state_.dirty |= kDirtyVertexInput;
}

void Device::forgetVertexProgram(VertexProgram* program) {
  if (state_.vertexProgram == program) state_.vertexProgram = nullptr;
}

}  // namespace tolvanne::d3d9
