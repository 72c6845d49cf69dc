// What GL holds as far as the GL backend knows (the state cache, with its count of GL
// calls), and the parameters of a GL sampler object.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <limits>

#include "platform/d3d9/backend.h"
#include "platform/d3d9/state.h"

namespace tolvanne::d3d9 {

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
  ApiCallCounter calls;

 private:
  static constexpr std::array<GLuint, kSamplerCount> unknownNames() {
    std::array<GLuint, kSamplerCount> names{};
    names.fill(kUnknownName);
    return names;
  }
};

}  // namespace tolvanne::d3d9
