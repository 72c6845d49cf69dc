// The OpenGL 3.3 core backend: a GL context on the window, the back buffer as a
// framebuffer object of its own, dirty groups turned into GL state through the state
// cache, and the draws.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/d3d9/backend.h"
#include "platform/d3d9/device_queries.h"
#include "platform/d3d9/gl/back_buffer.h"
#include "platform/d3d9/gl/fixed_function.h"
#include "platform/d3d9/gl/gl_program.h"
#include "platform/d3d9/gl/gl_state_cache.h"
#include "platform/d3d9/gl/vertex_arrays.h"
#include "platform/d3d9/index_buffer.h"
#include "platform/d3d9/refusal.h"
#include "platform/d3d9/texture.h"
#include "platform/d3d9/vertex_attributes.h"
#include "platform/d3d9/vertex_buffer.h"
#include "platform/d3d9/vertex_declaration.h"
#include "platform/d3d9/vertex_program_internal.h"
#include "platform/win32/window_sdl.h"

namespace tolvanne::d3d9 {
namespace {

// Read only by initialise, so a change through setClipControlAllowed reaches only devices set up
// afterwards. When false, the device takes the vertex-helper path even where glClipControl is
// offered. Being atomic, it can be set from another thread without a data race.
std::atomic<bool> clipControlAllowed{true};

// Uploads go through the last unit, so that the units that draws sample keep their
// bindings.
constexpr int kUploadUnit = kSamplerCount - 1;

// The GL backend's device behind the BackendDevice that createGlBackend hands out. It owns one
// context, and every entry point makes that context current before touching GL objects.
struct GlDevice : BackendDevice {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  RenderMapping render;
  GlCache gl;
  BackBuffer backBuffer;
  FixedFunction fixedFunction;
  VertexArrayCache vertexArrays;
  // Points into vertexArrays and is cleared by forgetVertexArray whenever buffers or declarations
  // are forgotten. drawIndexed looks it up again when it is null or the vertex input is dirty.
  CachedVertexArray* vertexArray = nullptr;  // of the last indexed draw's vertex input
  // Starts as an unsentRow, so the first dirty sampler 0 is sent unless every one of its states is
  // ~0.
  SamplerRow sampler0Sent = unsentRow();     // the sampler 0 states that GL's sampler holds
  FrameFences fences;
  GLuint streamBuffer = 0;       // DrawPrimitiveUP's vertices, refilled at each draw
  GLuint streamVertexArray = 0;  // FVF 0x144 over streamBuffer
  // The stride that streamVertexArray's attribute pointers were last set for. While it is 0 they
  // are unset, so the first drawUser with a nonzero stride sets them.
  UINT streamStride = 0;

  // A row holding ~0 in every entry, used to mean that nothing was sent yet.
  static constexpr SamplerRow unsentRow() {
    SamplerRow row{};
    row.fill(~DWORD{0});
    return row;
  }
};

// Valid only for a BackendDevice made by createGlBackend, which is always a GlDevice.
GlDevice& glDevice(BackendDevice* device) { return *static_cast<GlDevice*>(device); }

// Formats a GL error code for messages: 1282 becomes "0x502". Sixteen bytes hold "0x", eight hex
// digits and the terminator.
std::string hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// Makes the device's context current when another one is.
void makeCurrent(GlDevice& device) {
  if (SDL_GL_GetCurrentContext() != device.context) {
    SDL_GL_MakeCurrent(device.window, device.context);
  }
}

// Sets the attributes that SDL reads at the next SDL_GL_CreateContext: a 3.3 core context that
// shares no objects with the current one. createGlBackend and the hidden window of glSampleCounts
// both call it just before creating a context.
void requestCoreContext() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
}

// Maps a D3DCMPFUNC to GL's. Any other value is reported once under the state's name and falls
// back to GL_ALWAYS, so that test passes every fragment.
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

// GL's blend factor of each D3DBLEND up to INVDESTCOLOR; 0 where GL has none here.
constexpr std::array<GLenum, D3DBLEND_INVDESTCOLOR + 1> kBlendFactors = [] {
  // Value-initialised, so index 0 and every D3DBLEND without a GL match below stay 0.
  std::array<GLenum, D3DBLEND_INVDESTCOLOR + 1> factors{};
  factors[D3DBLEND_ZERO] = GL_ZERO;
  factors[D3DBLEND_ONE] = GL_ONE;
  factors[D3DBLEND_SRCCOLOR] = GL_SRC_COLOR;
  factors[D3DBLEND_INVSRCCOLOR] = GL_ONE_MINUS_SRC_COLOR;
  factors[D3DBLEND_SRCALPHA] = GL_SRC_ALPHA;
  factors[D3DBLEND_INVSRCALPHA] = GL_ONE_MINUS_SRC_ALPHA;
  factors[D3DBLEND_DESTALPHA] = GL_DST_ALPHA;
  factors[D3DBLEND_INVDESTALPHA] = GL_ONE_MINUS_DST_ALPHA;
  factors[D3DBLEND_DESTCOLOR] = GL_DST_COLOR;
  factors[D3DBLEND_INVDESTCOLOR] = GL_ONE_MINUS_DST_COLOR;
  return factors;
}();

// Kept out of line, so the rare report path is not inlined into blendFactor and the draws that
// inline it.
[[gnu::noinline]] GLenum unofferedBlendFactor(DWORD factor, const char* state) {
  reportOnce(state, "blend factor " + std::to_string(factor) + " is not offered; ONE used");
  return GL_ONE;
}

// GL_ZERO is 0: the factor of D3DBLEND_ZERO is told from a gap by the index.
inline GLenum blendFactor(DWORD factor, const char* state) {
  // D3DBLEND_ZERO (1) reads entry 1, which is GL_ZERO and so 0, yet the index check accepts it.
  // Index 0 also holds 0 but is not ZERO, so it is reported and GL_ONE is used.
  // D3DBLEND_SRCALPHASAT (11) lies past the table's 11 entries and also gets GL_ONE.
  if (factor < kBlendFactors.size() && (kBlendFactors[factor] != 0 || factor == D3DBLEND_ZERO)) {
    return kBlendFactors[factor];
  }
  return unofferedBlendFactor(factor, state);
}

// Only LINEAR gives GL_LINEAR. POINT, NONE, ANISOTROPIC and any other value give GL_NEAREST.
GLenum filterOf(DWORD filter) { return filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST; }

// The mip filter picks the mipmapped GL filter, and the min filter picks its texel half: MINFILTER
// LINEAR with MIPFILTER POINT gives GL_LINEAR_MIPMAP_NEAREST. MIPFILTER NONE, or any other value,
// gives a filter that samples level 0 only.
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

// WRAP, MIRRORONCE and unknown values all become GL_REPEAT.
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

// Splits an A8R8G8B8 word into GL's RGBA order scaled to 0..1: 0x80FF0000 gives {1, 0, 0, 128/255
// ≈ 0.502}.
std::array<float, 4> colourOf(D3DCOLOR colour) {
  return {static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
          static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
          static_cast<float>(colour & 0xFF) / 255.0f,
          static_cast<float>((colour >> 24) & 0xFF) / 255.0f};
}

// TRIANGLELIST and any unknown type draw as GL_TRIANGLES.
GLenum primitiveMode(D3DPRIMITIVETYPE type) {
  switch (type) {
    case D3DPT_POINTLIST:
      return GL_POINTS;
    case D3DPT_LINELIST:
      return GL_LINES;
    case D3DPT_LINESTRIP:
      return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP:
      return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN:
      return GL_TRIANGLE_FAN;
    default:
      return GL_TRIANGLES;
  }
}

// ORs together the XOR of each pair of states, so the result is true only when every entry
// matches. There is no early exit.
bool sameRow(const SamplerRow& a, const SamplerRow& b) {
  DWORD differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differ |= a[i] ^ b[i];
  return differ == 0;
}

// The order of steps matters. Clip conventions and front faces come first, then the back buffer,
// the fixed-function programs, the stream vertex array, and the back buffer bound for drawing. One
// glGetError at the end reports any GL error raised during the whole setup. On false the caller
// destroys the partly built device.
bool initialise(GlDevice& device, const DeviceSetup& setup, std::string* error) {
  GlCache& gl = device.gl;
  // D3D9 clip space keeps z in 0..w, and the back buffer is stored top row first (row 0
  // of GL's window coordinates is the image's top row), so that reading it back needs no
  // flip and GL's tie-break on pixel centres lying on an edge falls as D3D9's top-left
  // rule does. Without glClipControl the vertex helper flips y and remaps z instead.
  bool clipControl = clipControlAllowed &&
                     (epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control"));
  if (clipControl) {
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // Raw GL calls are followed by countCalls so that the counter returned by calls() includes
    // them.
    glcache::countCalls(gl);
  }
  // D3D9's front faces are clockwise on screen. A flip of y in the vertex helper turns
  // them counter-clockwise in GL's window coordinates; the upper-left clip origin
  // reverses GL's sense of facing itself.
  glFrontFace(clipControl ? GL_CW : GL_CCW);
  glcache::countCalls(gl);

  // The back buffer is sized by the render mapping's target, not by the window. present blits it
  // to the window's drawable size.
  if (!createBackBuffer(gl, setup.mapping.targetWidth, setup.mapping.targetHeight, setup.samples,
                        setup.depth, &device.backBuffer, error)) {
    return false;
  }
  std::string log;
  // The fixed-function set is told noClipControl when glClipControl is not in use, so its vertex
  // helper does the y flip and z remap itself.
  if (!createFixedFunction(gl, !clipControl, &device.fixedFunction, &log)) {
    if (error) *error = log;
    return false;
  }

  glGenBuffers(1, &device.streamBuffer);
  glGenVertexArrays(1, &device.streamVertexArray);
  glcache::countCalls(gl, 2);
  // The stream vertex array enables position, colour and texture coordinate 0 once, here. drawUser
  // sets their pointers later with streamBuffer bound, because glVertexAttribPointer records the
  // buffer bound at the time of the call.
  glcache::bindVertexArray(gl, device.streamVertexArray);
  for (int location :
       {attributeLocation(D3DDECLUSAGE_POSITION, 0), attributeLocation(D3DDECLUSAGE_COLOR, 0),
        attributeLocation(D3DDECLUSAGE_TEXCOORD, 0)}) {
    glEnableVertexAttribArray(static_cast<GLuint>(location));
    glcache::countCalls(gl);
  }

  // Draws and clears target the back buffer's own framebuffer, never the window's default one;
  // applyStates and clear bind it again too.
  glcache::bindFramebuffer(gl, GL_DRAW_FRAMEBUFFER, device.backBuffer.framebuffer);
  // GL keeps its error flag until it is read, so an error from any step above surfaces in this one
  // check.
  GLenum glError = glGetError();
  if (glError != GL_NO_ERROR) {
    if (error) *error = "GL error " + hex(glError) + " while setting the device up";
    return false;
  }
  return true;
}

// Also runs on a device whose initialise failed, so it releases whatever exists. GL objects are
// deleted with the context current, and the context is deleted last. The GlDevice is freed even
// when no context was made.
void destroy(BackendDevice* backend) {
  GlDevice& device = glDevice(backend);
  if (device.context) {
    makeCurrent(device);
    GlCache& gl = device.gl;
    destroyFences(gl, device.fences);
    destroyVertexArrays(gl, device.vertexArrays);
    glcache::deleteVertexArray(gl, device.streamVertexArray);
    glcache::deleteBuffer(gl, device.streamBuffer);
    destroyFixedFunction(gl, &device.fixedFunction);
    destroyBackBuffer(gl, &device.backBuffer);
    SDL_GL_DeleteContext(device.context);
  }
  delete &device;
}

DriverIdentity identity(BackendDevice* backend) {
  makeCurrent(glDevice(backend));
  auto text = [](GLenum name) {
    const GLubyte* value = glGetString(name);
    // A null string from GL becomes an empty one.
    return std::string(value ? reinterpret_cast<const char*>(value) : "");
  };
  DriverIdentity identity;
  identity.api = "OpenGL";
  identity.vendor = text(GL_VENDOR);
  identity.renderer = text(GL_RENDERER);
  identity.version = text(GL_VERSION);
  return identity;
}

ApiCallCounter& calls(BackendDevice* backend) { return glDevice(backend).gl.calls; }

int samples(BackendDevice* backend) { return glDevice(backend).backBuffer.samples; }

// No pipeline objects are made on GL, so the count stays 0.
std::uint64_t pipelinesMade(BackendDevice*) { return 0; }

// Binding to GL_COPY_WRITE_BUFFER leaves the bound vertex array's element buffer and the
// GL_ARRAY_BUFFER binding untouched. The bool argument is ignored. A null initial allocates the
// store without filling it. The GL name itself is the handle.
BackendHandle createBuffer(BackendDevice* backend, std::uint32_t bytes, bool,
                           const std::uint8_t* initial) {
  GlDevice& device = glDevice(backend);
  makeCurrent(device);
  GlCache& gl = device.gl;
  GLuint name = 0;
  glGenBuffers(1, &name);
  glcache::countCalls(gl);
  glcache::bindBuffer(gl, GL_COPY_WRITE_BUFFER, name);
  glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(bytes), initial, GL_STATIC_DRAW);
  glcache::countCalls(gl);
  return name;
}

// offset plus bytes must fit within the size given to createBuffer; otherwise GL raises an error
// and copies nothing.
void uploadBuffer(BackendDevice* backend, BackendHandle buffer, std::uint32_t offset,
                  std::uint32_t bytes, const std::uint8_t* data) {
  GlDevice& device = glDevice(backend);
  makeCurrent(device);
  glcache::bindBuffer(device.gl, GL_COPY_WRITE_BUFFER, static_cast<GLuint>(buffer));
  glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(offset),
                  static_cast<GLsizeiptr>(bytes), data);
  glcache::countCalls(device.gl);
}

// The entry of the last indexed draw may have gone: the next one looks again.
void forgetVertexArray(GlDevice& device) { device.vertexArray = nullptr; }

// Vertex arrays built over this buffer, found by serial, are forgotten and the cached pointer is
// cleared before the GL name is deleted. This way no later draw binds a vertex array over a
// deleted name.
void destroyBuffer(BackendDevice* backend, BackendHandle buffer, std::uint64_t serial) {
  GlDevice& device = glDevice(backend);
  makeCurrent(device);
  forgetBufferArrays(device.gl, device.vertexArrays, serial);
  forgetVertexArray(device);
  glcache::deleteBuffer(device.gl, static_cast<GLuint>(buffer));
}

// A negative answer becomes 0 rather than wrapping around as a UINT.
UINT maxTextureSize(BackendDevice* backend) {
  GlDevice& device = glDevice(backend);
  makeCurrent(device);
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  glcache::countCalls(device.gl);
  return static_cast<UINT>(std::max(maxSize, 0));
}

// Level i of levels becomes GL level i. If GL runs out of memory, the texture is deleted and
// D3DERR_OUTOFVIDEOMEMORY is returned with a reason. Otherwise the GL name is stored in texture.
HRESULT createTexture(BackendDevice* backend, const TextureLevel* levels, UINT levelCount,
                      bool opaque, BackendHandle* texture, std::string* why) {
  GlDevice& device = glDevice(backend);
  makeCurrent(device);
  GlCache& gl = device.gl;
  // Errors still pending from earlier calls are not this texture's.
  for (int pending = 0; pending < 8 && glGetError() != GL_NO_ERROR; ++pending) {
    // At most eight stale flags are drained, so the loop ends even if glGetError keeps reporting.
    glcache::countCalls(gl);
  }
  // Counts the glGetError call that ended the loop.
  glcache::countCalls(gl);
  GLuint name = 0;
  glGenTextures(1, &name);
  glcache::countCalls(gl);
  // Uploads go through kUploadUnit, so the texture bound to unit 0 for draws stays bound.
  glcache::bindTexture(gl, kUploadUnit, name);
  // A row length of 0 means rows are exactly width texels long, and an alignment of 4 fits the
  // 4-byte texels. This pixel-store state is shared with uploadTexture, which sets its own values.
  glcache::setPixelStore(gl, GL_UNPACK_ROW_LENGTH, 0);
  glcache::setPixelStore(gl, GL_UNPACK_ALIGNMENT, 4);
  for (UINT level = 0; level < levelCount; ++level) {
    const TextureLevel& data = levels[level];
    // Texels are D3DCOLOR words, A8R8G8B8 from the top byte down: BGRA in memory.
    glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), GL_RGBA8,
                 static_cast<GLsizei>(data.width), static_cast<GLsizei>(data.height), 0, GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, data.texels);
    glcache::countCalls(gl);
  }
  // Caps sampling at the levels given. With 3 levels MAX_LEVEL is 2, so a mipmapped min filter
  // sees a complete texture instead of one missing its smaller levels.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levelCount - 1));
  glcache::countCalls(gl);
  if (opaque) {
    // X8R8G8B8 has no alpha: it samples as opaque whatever the unused byte holds.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    glcache::countCalls(gl);
  }
  // Only GL_OUT_OF_MEMORY fails the call. Any other error leaves the texture created and returns
  // D3D_OK.
  GLenum uploaded = glGetError();
  glcache::countCalls(gl);
  if (uploaded == GL_OUT_OF_MEMORY) {
    glcache::deleteTexture(gl, name);
    *why = "the driver is out of memory";
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *texture = name;
  return D3D_OK;
}

// copy holds a whole level that is copy.width texels wide, and only rect is sent. Setting
// UNPACK_ROW_LENGTH to copy.width lets GL step over the texels outside rect on each row.
void uploadTexture(BackendDevice* backend, BackendHandle texture, UINT level,
                   const TextureLevel& copy, const RECT& rect) {
  GlDevice& device = glDevice(backend);
  makeCurrent(device);
  GlCache& gl = device.gl;
  glcache::bindTexture(gl, kUploadUnit, static_cast<GLuint>(texture));
  glcache::setPixelStore(gl, GL_UNPACK_ROW_LENGTH, static_cast<GLint>(copy.width));
  glcache::setPixelStore(gl, GL_UNPACK_ALIGNMENT, 4);
  // Rows are stored top first, as GL's rows are: texel row 0 is at t = 0, which is
  // where D3D9's v = 0 samples.
  const std::uint8_t* first =
      copy.texels + (static_cast<std::size_t>(rect.top) * copy.width + rect.left) * 4;
  // first points at the rect's top-left texel: with width 64, left 8 and top 4, it lies (4 × 64 +
  // 8) × 4 = 1056 bytes in.
  glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), rect.left, rect.top,
                  rect.right - rect.left, rect.bottom - rect.top, GL_BGRA,
                  GL_UNSIGNED_INT_8_8_8_8_REV, first);
  glcache::countCalls(gl);
}

void destroyTexture(BackendDevice* backend, BackendHandle texture) {
  GlDevice& device = glDevice(backend);
  makeCurrent(device);
  glcache::deleteTexture(device.gl, static_cast<GLuint>(texture));
}

// Refuses a program without GLSL. The handle is the GlProgram pointer itself, and glProgramOf and
// destroyProgram cast it back.
bool createProgram(BackendDevice* backend, const VertexProgramCode& code, BackendHandle* program,
                   ProgramLayout* layout, std::string* log) {
  GlDevice& device = glDevice(backend);
  makeCurrent(device);
  if (code.glsl.empty()) {
    *log = "the program has no GLSL for OpenGL";
    return false;
  }
  GlProgram* linked = linkGlProgram(device.gl, device.fixedFunction, code.glsl, layout, log);
  if (!linked) return false;
  *program = reinterpret_cast<BackendHandle>(linked);
  return true;
}

// Only for programs made by this backend's createProgram.
GlProgram& glProgramOf(const VertexProgram& program) {
  return *reinterpret_cast<GlProgram*>(program.handle());
}

void destroyProgram(BackendDevice* backend, BackendHandle program) {
  GlDevice& device = glDevice(backend);
  makeCurrent(device);
  destroyGlProgram(device.gl, reinterpret_cast<GlProgram*>(program));
}

// Works as destroyBuffer does: vertex arrays built for the declaration are dropped and the cached
// pointer is cleared, so the next indexed draw looks again.
void forgetDeclaration(BackendDevice* backend, std::uint64_t serial) {
  GlDevice& device = glDevice(backend);
  makeCurrent(device);
  forgetDeclarationArrays(device.gl, device.vertexArrays, serial);
  forgetVertexArray(device);
}

// GL compiles at link time; the driver's own variants are its business.
void prepareDraws(BackendDevice*, const DeviceState&, const std::vector<VertexDeclaration*>&,
                  VertexProgram* const*, std::size_t) {}

// Sends to GL what the changed states call for. Inline: both draws begin with it.
[[gnu::always_inline]] inline void applyStates(GlDevice& device, DeviceState& state) {
  GlCache& gl = device.gl;
  const auto& rs = state.renderStates;
  std::uint32_t dirty = state.dirty;
  glcache::bindFramebuffer(gl, GL_DRAW_FRAMEBUFFER, device.backBuffer.framebuffer);
  // Scissoring is turned off because clear leaves it on after a partial region, and draws are
  // never scissored.
  glcache::setEnabled(gl, GL_SCISSOR_TEST, false);
  if (dirty & kDirtyViewport) {
    // Render size: the viewport in the render target.
    const D3DVIEWPORT9& vp = state.viewport;
    // toTarget maps the viewport's X..X+Width and Y..Y+Height from device pixels into a rectangle
    // of the render target.
    PixelRect target = toTarget(device.render, vp.X, vp.Y, vp.X + vp.Width, vp.Y + vp.Height);
    glcache::setViewport(gl, target.x, target.y, target.width, target.height);
    // MinZ and MaxZ become GL's depth range as given.
    glcache::setDepthRange(gl, vp.MinZ, vp.MaxZ);
  }
  if (dirty & kDirtyDepth) {
    // Without a depth buffer the test stays off, whatever ZENABLE says.
    bool test = device.backBuffer.hasDepth && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    glcache::setEnabled(gl, GL_DEPTH_TEST, test);
    // With the test off GL writes no depth either, as D3D9 does.
    if (test) {
      glcache::setDepthFunc(gl, compareFunc(rs[D3DRS_ZFUNC], "D3DRS_ZFUNC"));
      glcache::setDepthMask(gl, rs[D3DRS_ZWRITEENABLE] != FALSE);
    }
  }
  if (dirty & kDirtyBlend) {
    bool blend = rs[D3DRS_ALPHABLENDENABLE] != FALSE;
    // Blending always uses GL_FUNC_ADD. Any other BLENDOP is reported once and drawn as ADD.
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
    // CW and CCW turn culling on. NONE and unknown modes leave it off, and unknown modes are
    // reported once.
    bool cull = mode == D3DCULL_CW || mode == D3DCULL_CCW;
    if (!cull && mode != D3DCULL_NONE) {
      reportOnce("D3DRS_CULLMODE", "mode " + std::to_string(mode) + " is not offered; NONE used");
    }
    glcache::setEnabled(gl, GL_CULL_FACE, cull);
    // D3DCULL_CW culls clockwise faces, which GL treats as front faces here.
    if (cull) glcache::setCullFace(gl, mode == D3DCULL_CCW ? GL_BACK : GL_FRONT);
  }
  if (dirty & kDirtyRaster) {
    // Dithering and multisampling follow their render states directly.
    glcache::setEnabled(gl, GL_DITHER, rs[D3DRS_DITHERENABLE] != FALSE);
    glcache::setEnabled(gl, GL_MULTISAMPLE, rs[D3DRS_MULTISAMPLEANTIALIAS] != FALSE);
  }
  if (dirty & kDirtyTexture0) {
    // A null texture binds the white texture, so stage 0 samples opaque white.
    Texture* texture = state.textures[0];
    glcache::bindTexture(
        gl, 0,
        texture ? static_cast<GLuint>(texture->handle()) : device.fixedFunction.whiteTexture);
  }
  // Sampler 0 is dirty at most draws of an effect (its passes set it, End puts it back),
  // mostly to the states of the draw before.
  if ((dirty & kDirtySampler0) && !sameRow(state.samplerStates[0], device.sampler0Sent)) {
    const auto& ss = state.samplerStates[0];
    // The row is remembered first, so the next dirty draw with the same row skips this whole
    // block.
    device.sampler0Sent = ss;
    SamplerParameters wanted;
    wanted.minFilter = minFilterOf(ss[D3DSAMP_MINFILTER], ss[D3DSAMP_MIPFILTER]);
    wanted.magFilter = static_cast<GLint>(filterOf(ss[D3DSAMP_MAGFILTER]));
    wanted.wrapS = wrapOf(ss[D3DSAMP_ADDRESSU]);
    wanted.wrapT = wrapOf(ss[D3DSAMP_ADDRESSV]);
    wanted.border = colourOf(ss[D3DSAMP_BORDERCOLOR]);
    // A sampler object bound to unit 0 overrides the bound texture's own sampling parameters, so
    // every texture shares these states.
    glcache::bindSampler(gl, 0, device.fixedFunction.sampler);
    glcache::setSamplerParameters(gl, device.fixedFunction.sampler,
                                  device.fixedFunction.samplerHeld, wanted);
  }
  // The vertex input is the indexed draws' own: they find its vertex array when it changed.
  state.dirty &= kDirtyVertexInput;
}

// Regions are given in back-buffer pixels. When neither flag is set, mask stays 0 and each glClear
// clears nothing.
void clear(BackendDevice* backend, DeviceState& state, DWORD flags, D3DCOLOR colour, float z,
           const PixelRect* regions, std::size_t regionCount) {
  GlDevice& device = glDevice(backend);
  makeCurrent(device);
  GlCache& gl = device.gl;
  glcache::bindFramebuffer(gl, GL_DRAW_FRAMEBUFFER, device.backBuffer.framebuffer);
  GLbitfield mask = 0;
  if (flags & D3DCLEAR_TARGET) {
    glcache::setClearColor(gl, colourOf(colour));
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if (flags & D3DCLEAR_ZBUFFER) {
    // Clear writes depth whatever ZWRITEENABLE says; the next draw puts the mask back.
    glcache::setClearDepth(gl, z);
    glcache::setDepthMask(gl, true);
    // Marking depth dirty makes the next draw send the depth state again, which restores
    // ZWRITEENABLE.
    state.dirty |= kDirtyDepth;
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  for (std::size_t i = 0; i < regionCount; ++i) {
    const PixelRect& region = regions[i];
    // A region covering the whole back buffer clears with scissoring off; any other region is
    // scissored to itself.
    bool whole = region.x == 0 && region.y == 0 && region.width == device.backBuffer.width &&
                 region.height == device.backBuffer.height;
    glcache::setEnabled(gl, GL_SCISSOR_TEST, !whole);
    if (!whole) glcache::setScissor(gl, region.x, region.y, region.width, region.height);
    glClear(mask);
    glcache::countCalls(gl);
  }
}

// Draws vertices from user memory through the built-in pretransformed program. The layout is
// fixed: four floats of position at byte 0, four colour bytes at byte 16, and two floats of
// texture coordinate at byte 20. The colour is read with GL_BGRA as its size, so a D3DCOLOR's
// bytes arrive as RGBA normalised to 0..1.
void drawUser(BackendDevice* backend, DeviceState& state, const UserDraw& draw) {
  GlDevice& device = glDevice(backend);
  makeCurrent(device);
  applyStates(device, state);
  GlCache& gl = device.gl;
  applyFixedFunction(gl, device.fixedFunction.pretransformed, state);
  glcache::bindVertexArray(gl, device.streamVertexArray);
  glcache::bindBuffer(gl, GL_ARRAY_BUFFER, device.streamBuffer);
  // A fresh store each draw: GL need not wait for the previous draw to finish with it.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(draw.vertexCount) * draw.stride,
               draw.vertices, GL_STREAM_DRAW);
  glcache::countCalls(gl);
  // Pointers are set only when the stride changes, so 28-byte vertices after 32-byte ones set all
  // three again. They stay valid across the glBufferData above because they record the buffer's
  // name, which does not change.
  if (device.streamStride != draw.stride) {
    auto gstride = static_cast<GLsizei>(draw.stride);
    glVertexAttribPointer(static_cast<GLuint>(attributeLocation(D3DDECLUSAGE_POSITION, 0)), 4,
                          GL_FLOAT, GL_FALSE, gstride, reinterpret_cast<const void*>(0));
    glVertexAttribPointer(static_cast<GLuint>(attributeLocation(D3DDECLUSAGE_COLOR, 0)), GL_BGRA,
                          GL_UNSIGNED_BYTE, GL_TRUE, gstride, reinterpret_cast<const void*>(16));
    glVertexAttribPointer(static_cast<GLuint>(attributeLocation(D3DDECLUSAGE_TEXCOORD, 0)), 2,
                          GL_FLOAT, GL_FALSE, gstride, reinterpret_cast<const void*>(20));
    glcache::countCalls(gl, 3);
    device.streamStride = draw.stride;
  }
  glDrawArrays(primitiveMode(draw.type), 0, static_cast<GLsizei>(draw.vertexCount));
  glcache::countCalls(gl);
}

// state.vertexProgram, state.declaration and state.indices must all be set, since each is
// dereferenced. The steps run in order: render states, the program with its fixed-function
// uniforms, the program's own uniforms, then the vertex input and the index buffer.
void drawIndexed(BackendDevice* backend, DeviceState& state, D3DPRIMITIVETYPE type, UINT indexCount,
                 INT baseVertex, UINT startIndex) {
  GlDevice& device = glDevice(backend);
  makeCurrent(device);
  applyStates(device, state);
  GlCache& gl = device.gl;
  GlProgram& program = glProgramOf(*state.vertexProgram);
  applyFixedFunction(gl, program.linked, state);
  uploadUniforms(gl, program, *state.vertexProgram);
  // A vertex array is looked up only when the vertex input changed or the cached one was
  // forgotten. Clearing the dirty bit here keeps later draws on the cached pointer.
  if ((state.dirty & kDirtyVertexInput) || !device.vertexArray) {
    device.vertexArray =
        &vertexArrayFor(gl, device.vertexArrays, *state.declaration, state.streams);
    state.dirty &= ~kDirtyVertexInput;
  }
  CachedVertexArray& vertexArray = *device.vertexArray;
  glcache::bindVertexArray(gl, vertexArray.name);
  const IndexBuffer& indices = *state.indices;
  // The element buffer binding belongs to the bound vertex array. Each vertex array therefore
  // records the serial of its index buffer and binds it again only when that changes.
  if (vertexArray.elementBuffer != indices.serial()) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(indices.handle()));
    glcache::countCalls(gl);
    vertexArray.elementBuffer = indices.serial();
  }
  // The byte offset of the first index: startIndex 10 with 2-byte indices gives 20.
  std::uintptr_t offset = static_cast<std::uintptr_t>(startIndex) * indices.indexSize();
  // baseVertex is added to each index before vertices are fetched. An index size of 4 reads 32-bit
  // indices; any other size reads 16-bit ones.
  glDrawElementsBaseVertex(primitiveMode(type), static_cast<GLsizei>(indexCount),
                           indices.indexSize() == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                           reinterpret_cast<const void*>(offset), baseVertex);
  glcache::countCalls(gl);
}

// Always succeeds. The picture is read from the back buffer, not from the window.
bool readPicture(BackendDevice* backend, std::vector<std::uint8_t>* rgba, std::string*) {
  GlDevice& device = glDevice(backend);
  makeCurrent(device);
  readBackBuffer(device.gl, device.backBuffer, rgba);
  return true;
}

// Blits the back buffer into the window's current drawable size and swaps. It then places this
// frame's fence and closes the frame's call counts.
bool present(BackendDevice* backend, std::string*) {
  GlDevice& device = glDevice(backend);
  makeCurrent(device);
  GlCache& gl = device.gl;
  int width = 0;
  int height = 0;
  SDL_GL_GetDrawableSize(device.window, &width, &height);
  blitToWindow(gl, device.backBuffer, device.render.picture, width, height);
  SDL_GL_SwapWindow(device.window);
  glcache::countCalls(gl);
  fenceFrame(gl, device.fences);
  closeFrame(gl.calls);
  return true;
}

// The entry points that the device front end calls through. createGlBackend returns this table
// together with the device.
constexpr BackendOps kGlOps = {
    .api = "OpenGL",
    .destroy = destroy,
    .identity = identity,
    .calls = calls,
    .samples = samples,
    .pipelinesMade = pipelinesMade,
    .createBuffer = createBuffer,
    .uploadBuffer = uploadBuffer,
    .destroyBuffer = destroyBuffer,
    .maxTextureSize = maxTextureSize,
    .createTexture = createTexture,
    .uploadTexture = uploadTexture,
    .destroyTexture = destroyTexture,
    .createProgram = createProgram,
    .destroyProgram = destroyProgram,
    .forgetDeclaration = forgetDeclaration,
    .prepareDraws = prepareDraws,
    .clear = clear,
    .drawUser = drawUser,
    .drawIndexed = drawIndexed,
    .readPicture = readPicture,
    .present = present,
};

// Makes two queries: how many sample counts the renderbuffer format has, then the list itself. A
// count of 0 or less gives an empty list and skips the second query.
std::vector<int> countsOf(GLenum format) {
  GLint number = 0;
  glGetInternalformativ(GL_RENDERBUFFER, format, GL_NUM_SAMPLE_COUNTS, 1, &number);
  std::vector<GLint> counts(static_cast<std::size_t>(std::max(number, 0)));
  if (number > 0) glGetInternalformativ(GL_RENDERBUFFER, format, GL_SAMPLES, number, counts.data());
  return {counts.begin(), counts.end()};
}

// Sample counts above 1 that both the colour and the depth renderbuffer of a back
// buffer can have, asked of the current context.
std::vector<int> queryCounts() {
  std::vector<int> result;
  // With GL 4.2 or the extension, counts listed for both GL_RGBA8 and GL_DEPTH_COMPONENT16 are
  // kept: colour {8, 4, 2} and depth {4, 2} give {4, 2}. Without either, powers of two up to
  // GL_MAX_SAMPLES are used: 8 gives {2, 4, 8}, and 6 gives {2, 4}.
  if (epoxy_gl_version() >= 42 || epoxy_has_gl_extension("GL_ARB_internalformat_query")) {
    std::vector<int> colour = countsOf(GL_RGBA8);
    std::vector<int> depth = countsOf(GL_DEPTH_COMPONENT16);
    for (int count : colour) {
      if (count > 1 && std::find(depth.begin(), depth.end(), count) != depth.end()) {
        result.push_back(count);
      }
    }
  } else {
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    for (int count = 2; count <= most; count *= 2) result.push_back(count);
  }
  return result;
}

}  // namespace

// Takes effect at the next device's initialise.
void setClipControlAllowed(bool allowed) { clipControlAllowed = allowed; }

// Creates the context on setup.window. On any failure, error is set and an empty Backend is
// returned. Once the GlDevice exists, a failed initialise goes through destroy, which deletes both
// the context and the device.
Backend createGlBackend(const DeviceSetup& setup, std::string* error) {
  requestCoreContext();
  SDL_GLContext context = SDL_GL_CreateContext(setup.window);
  if (!context) {
    *error = std::string("no GL 3.3 core context: ") + SDL_GetError();
    return {};
  }
  // epoxy reports versions as major × 10 + minor, so 33 means 3.3.
  if (epoxy_gl_version() < 33) {
    *error = "the GL context is older than 3.3";
    SDL_GL_DeleteContext(context);
    return {};
  }
  // Immediate presentation. Some drivers cannot change it (GLX under Xvfb): no error.
  SDL_GL_SetSwapInterval(0);
  auto* device = new GlDevice;
  device->window = setup.window;
  device->context = context;
  device->render = setup.mapping;
  if (!initialise(*device, setup, error)) {
    destroy(device);
    return {};
  }
  return {&kGlOps, device};
}

// Asked once: of the current context, or of a hidden window's context made for it.
const std::vector<int>& glSampleCounts() {
  // asked is set only after a successful query, so a call that found no context tries again next
  // time.
  static bool asked = false;
  static std::vector<int> counts;
  if (asked) return counts;
  // A current context is asked directly, whichever device it belongs to.
  if (SDL_GL_GetCurrentContext()) {
    counts = queryCounts();
    asked = true;
    return counts;
  }
  // Without a video subsystem the empty list is returned and asked stays false.
  if (!win32::ensureVideo()) return counts;
  requestCoreContext();
  // A hidden 16 × 16 window exists only to hold a context for the query.
  SDL_Window* window = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
  if (context) {
    counts = queryCounts();
    asked = true;
    // Leaves no context current, as it was on entry, before deleting the temporary one.
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(context);
  } else {
    reportOnce("CheckDeviceMultiSampleType",
               std::string("no GL context to ask for sample counts: ") + SDL_GetError());
  }
  if (window) SDL_DestroyWindow(window);
  return counts;
}

}  // namespace tolvanne::d3d9
