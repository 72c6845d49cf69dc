// All state of one device in one record: the shadow of every render, stage and sampler
// state, the objects bound to it, and what GL holds as far as the device knows (the
// state cache, with its count of GL calls).
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <limits>

#include "platform/d3d9/d3d9.h"

namespace tolvanne::d3d9 {

class Texture;
class VertexBuffer;
class IndexBuffer;
class VertexDeclaration;
class VertexProgram;

constexpr int kStageCount = 8;
constexpr int kSamplerCount = 16;
constexpr int kStreamCount = 16;

// A sampler's states by D3DSAMP_* index, padded to a whole number of 16-byte words.
using SamplerRow = std::array<DWORD, 16>;
static_assert(D3DSAMP_COUNT <= 16);

struct StreamSource {
  VertexBuffer* buffer = nullptr;
  UINT offset = 0;
  UINT stride = 0;
};

// Groups of device state whose GL translation is redone before the next draw.
enum DirtyGroup : std::uint32_t {
  kDirtyDepth = 1u << 0,        // ZENABLE, ZWRITEENABLE, ZFUNC
  kDirtyBlend = 1u << 1,        // ALPHABLENDENABLE, SRCBLEND, DESTBLEND, BLENDOP
  kDirtyCull = 1u << 2,         // CULLMODE
  kDirtyRaster = 1u << 3,       // DITHERENABLE, MULTISAMPLEANTIALIAS
  kDirtyViewport = 1u << 4,     // the viewport
  kDirtySampler0 = 1u << 5,     // sampler 0 states
  kDirtyTexture0 = 1u << 6,     // the texture of stage 0
  kDirtyVertexInput = 1u << 7,  // the declaration and the stream sources (indexed draws')
  kDirtyAll = 0xFFFFFFFFu,
};

// GL calls made by the device: since the last Present, in the frame that the last
// Present ended (its own calls included), and since the device was created.
struct GlCallCounter {
  std::uint64_t sincePresent = 0;
  std::uint64_t lastFrame = 0;
  std::uint64_t total = 0;
};

// Filtering and addressing of a GL sampler object.
struct SamplerParameters {
  GLint minFilter = -1;
  GLint magFilter = -1;
  GLint wrapS = -1;
  GLint wrapT = -1;
  std::array<float, 4> border = {-1, -1, -1, -1};

  bool operator==(const SamplerParameters&) const = default;
};

// What GL holds. Every field starts unknown, so that its first use is always sent.
struct GlCache {
  static constexpr GLuint kUnknownName = std::numeric_limits<GLuint>::max();
  static constexpr GLenum kUnknownEnum = std::numeric_limits<GLenum>::max();
  static constexpr std::int8_t kUnknownFlag = -1;

  std::int8_t depthTest = kUnknownFlag;
  std::int8_t blend = kUnknownFlag;
  std::int8_t cullFace = kUnknownFlag;
  std::int8_t dither = kUnknownFlag;
  std::int8_t multisample = kUnknownFlag;
  std::int8_t scissorTest = kUnknownFlag;
  std::int8_t depthMask = kUnknownFlag;
  GLenum depthFunc = kUnknownEnum;
  GLenum blendSource = kUnknownEnum;
  GLenum blendDestination = kUnknownEnum;
  GLenum blendEquation = kUnknownEnum;
  GLenum cullFaceMode = kUnknownEnum;
  std::array<GLint, 4> viewport = {-1, -1, -1, -1};
  std::array<GLint, 4> scissor = {-1, -1, -1, -1};
  std::array<float, 2> depthRange = {-1, -1};
  std::array<float, 4> clearColor = {-1, -1, -1, -1};
  float clearDepth = -1;
  GLuint program = kUnknownName;
  GLuint vertexArray = kUnknownName;
  GLuint arrayBuffer = kUnknownName;
  GLuint copyWriteBuffer = kUnknownName;
  GLuint drawFramebuffer = kUnknownName;
  GLuint readFramebuffer = kUnknownName;
  GLuint renderbuffer = kUnknownName;
  GLenum activeTexture = kUnknownEnum;
  std::array<GLuint, kSamplerCount> textures = unknownNames();
  std::array<GLuint, kSamplerCount> samplers = unknownNames();
  GLint unpackRowLength = -1;
  GLint unpackAlignment = -1;
  GLint packAlignment = -1;
  GlCallCounter calls;

 private:
  static constexpr std::array<GLuint, kSamplerCount> unknownNames() {
    std::array<GLuint, kSamplerCount> names{};
    names.fill(kUnknownName);
    return names;
  }
};

struct DeviceState {
  std::array<DWORD, D3DRS_COUNT> renderStates{};
  std::array<std::array<DWORD, D3DTSS_COUNT>, kStageCount> stageStates{};
  std::array<SamplerRow, kSamplerCount> samplerStates{};
  std::array<Texture*, kSamplerCount> textures{};  // not counted references
  std::array<StreamSource, kStreamCount> streams{};
  VertexDeclaration* declaration = nullptr;
  IndexBuffer* indices = nullptr;
  DWORD fvf = 0;
  D3DVIEWPORT9 viewport{};
  // What the vertex helper adds to clip-space x and y per unit of w for this viewport
  // (pixelCentreShift of render_mapping.h); z and w unused.
  std::array<float, 4> pixelShift{};
  VertexProgram* vertexProgram = nullptr;
  bool inScene = false;
  std::uint32_t dirty = kDirtyAll;
  // Raised at every change of what the fixed-function uniforms hold (stage 0's states,
  // the alpha test, the viewport); a program whose uniforms were set at this value has
  // them all.
  std::uint64_t fixedFunctionVersion = 1;
  GlCache gl;
};

}  // namespace tolvanne::d3d9
