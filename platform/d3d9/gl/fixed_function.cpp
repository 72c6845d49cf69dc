#include "platform/d3d9/gl/fixed_function.h"

#include <vector>

#include "platform/d3d9/gl/gl_state_cache.h"
#include "platform/d3d9/vertex_attributes.h"

namespace tolvanne::d3d9 {
namespace {

// Stage 0 combines the diffuse colour and the texel per the colour and alpha operations
// (DISABLE, SELECTARG1, SELECTARG2, MODULATE; arguments DIFFUSE, CURRENT, TEXTURE, where
// CURRENT is the diffuse colour at stage 0); then the alpha test compares the final
// alpha, as 0..255, with the reference.
constexpr const char* kFragmentSource = R"(#version 330 core
in vec4 tv_OutDiffuse;
in vec2 tv_OutTexCoord0;
uniform sampler2D tv_Texture0;
uniform ivec3 tv_ColorStage;
uniform ivec3 tv_AlphaStage;
uniform int tv_AlphaFunc;
uniform int tv_AlphaRef;
layout(location = 0) out vec4 tv_FragColor;

vec4 argument(int source, vec4 diffuse, vec4 texel) {
  return (source & 15) == 2 ? texel : diffuse;
}

vec4 combine(ivec3 stage, vec4 diffuse, vec4 texel) {
  vec4 first = argument(stage.y, diffuse, texel);
  vec4 second = argument(stage.z, diffuse, texel);
  if (stage.x == 2) return first;
  if (stage.x == 3) return second;
  if (stage.x == 4) return first * second;
  return diffuse;
}

bool passes(int func, int alpha, int reference) {
  if (func == 1) return false;
  if (func == 2) return alpha < reference;
  if (func == 3) return alpha == reference;
  if (func == 4) return alpha <= reference;
  if (func == 5) return alpha > reference;
  if (func == 6) return alpha != reference;
  if (func == 7) return alpha >= reference;
  return true;
}

void main() {
  vec4 diffuse = clamp(tv_OutDiffuse, 0.0, 1.0);
  vec4 texel = texture(tv_Texture0, tv_OutTexCoord0);
  vec4 color = vec4(combine(tv_ColorStage, diffuse, texel).rgb,
                    combine(tv_AlphaStage, diffuse, texel).a);
  if (!passes(tv_AlphaFunc, int(color.a * 255.0 + 0.5), tv_AlphaRef)) discard;
  tv_FragColor = color;
}
)";

// Linked into every vertex program: D3D9 clip space to GL clip space. Pixel centres move
// to D3D9's integer coordinates (half a pixel right and down). GL leaves the tie-break
// for a pixel centre on an edge to the driver: llvmpipe takes the bottom edge where D3D9
// takes the top one (RasterisationTest.PretransformedQuadCoversThePixelsWhoseCentresItHolds).
// So geometry also moves a 1/64 pixel up and left: a centre on a left or top edge is then
// inside, on a right or bottom edge outside, on every driver, as D3D9's top-left rule has
// it. The device computes both moves for its viewport and render size (tv_PixelShift:
// clip-space x and y per unit of w; pixelCentreShift of render_mapping.h). Without clip
// control the helper also does what glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE) would.
constexpr const char* kClipHelperSource = R"(
uniform vec4 tv_PixelShift;
vec4 tv_fromD3DClip(vec4 position) {
  position.xy += tv_PixelShift.xy * position.w;
#if TV_NO_CLIP_CONTROL
  position.y = -position.y;
  position.z = 2.0 * position.z - position.w;
#endif
  return position;
}
)";

// Screen-space x, y (pixels of the render target), depth z and rhw to clip space.
constexpr const char* kPretransformedSource = R"(#version 330 core
layout(location = 0) in vec4 tv_POSITION0;
layout(location = 2) in vec4 tv_COLOR0;
layout(location = 3) in vec2 tv_TEXCOORD0;
uniform vec4 tv_Viewport;
out vec4 tv_OutDiffuse;
out vec2 tv_OutTexCoord0;
vec4 tv_fromD3DClip(vec4 position);

void main() {
  float w = tv_POSITION0.w != 0.0 ? 1.0 / tv_POSITION0.w : 1.0;
  vec2 ndc = vec2(2.0 * (tv_POSITION0.x - tv_Viewport.x) / tv_Viewport.z - 1.0,
                  1.0 - 2.0 * (tv_POSITION0.y - tv_Viewport.y) / tv_Viewport.w);
  gl_Position = tv_fromD3DClip(vec4(ndc * w, tv_POSITION0.z * w, w));
  tv_OutDiffuse = tv_COLOR0;
  tv_OutTexCoord0 = tv_TEXCOORD0;
}
)";

std::string shaderLog(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
  glGetShaderInfoLog(shader, length, nullptr, text.data());
  return text.data();
}

std::string programLog(GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
  glGetProgramInfoLog(program, length, nullptr, text.data());
  return text.data();
}

GLuint compile(GlCache& cache, GLenum kind, const std::vector<const char*>& parts, const char* what,
               std::string* log) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, static_cast<GLsizei>(parts.size()), parts.data(), nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  glcache::countCalls(cache, 4);
  if (ok != GL_TRUE) {
    if (log) *log += std::string(what) + " does not compile: " + shaderLog(shader);
    glDeleteShader(shader);
    glcache::countCalls(cache);
    return 0;
  }
  return shader;
}

void deleteShader(GlCache& cache, GLuint* shader) {
  if (*shader == 0) return;
  glDeleteShader(*shader);
  glcache::countCalls(cache);
  *shader = 0;
}

bool link(GlCache& cache, const FixedFunction& fixed, GLuint vertexShader, LinkedProgram* program,
          std::string* log) {
  GLuint name = glCreateProgram();
  glAttachShader(name, vertexShader);
  glAttachShader(name, fixed.clipHelperShader);
  glAttachShader(name, fixed.fragmentShader);
  glcache::countCalls(cache, 4);
  for (int location = 0; location < kAttributeCount; ++location) {
    glBindAttribLocation(name, static_cast<GLuint>(location), attributeName(location));
    glcache::countCalls(cache);
  }
  glLinkProgram(name);
  GLint ok = GL_FALSE;
  glGetProgramiv(name, GL_LINK_STATUS, &ok);
  glcache::countCalls(cache, 2);
  if (ok != GL_TRUE) {
    if (log) *log += "the vertex program does not link: " + programLog(name);
    glcache::deleteProgram(cache, name);
    return false;
  }
  *program = LinkedProgram{};
  program->name = name;
  program->textureLocation = glGetUniformLocation(name, "tv_Texture0");
  program->colorStageLocation = glGetUniformLocation(name, "tv_ColorStage");
  program->alphaStageLocation = glGetUniformLocation(name, "tv_AlphaStage");
  program->alphaFuncLocation = glGetUniformLocation(name, "tv_AlphaFunc");
  program->alphaRefLocation = glGetUniformLocation(name, "tv_AlphaRef");
  program->viewportLocation = glGetUniformLocation(name, "tv_Viewport");
  program->pixelShiftLocation = glGetUniformLocation(name, "tv_PixelShift");
  glcache::countCalls(cache, 7);
  return true;
}

}  // namespace

bool createFixedFunction(GlCache& cache, bool noClipControl, FixedFunction* fixed,
                         std::string* log) {
  fixed->noClipControl = noClipControl;
  fixed->fragmentShader = compile(cache, GL_FRAGMENT_SHADER, {kFragmentSource},
                                  "the fixed-function fragment program", log);
  const char* header = noClipControl ? "#version 330 core\n#define TV_NO_CLIP_CONTROL 1\n"
                                     : "#version 330 core\n#define TV_NO_CLIP_CONTROL 0\n";
  fixed->clipHelperShader =
      compile(cache, GL_VERTEX_SHADER, {header, kClipHelperSource}, "the clip-space helper", log);
  if (!fixed->fragmentShader || !fixed->clipHelperShader) return false;
  if (!linkVertexProgram(cache, *fixed, kPretransformedSource, &fixed->pretransformed, log)) {
    return false;
  }

  const GLubyte white[4] = {255, 255, 255, 255};
  glGenTextures(1, &fixed->whiteTexture);
  glcache::countCalls(cache);
  glcache::bindTexture(cache, 0, fixed->whiteTexture);
  glcache::setPixelStore(cache, GL_UNPACK_ROW_LENGTH, 0);
  glcache::setPixelStore(cache, GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glcache::countCalls(cache, 2);

  glGenSamplers(1, &fixed->sampler);
  glcache::countCalls(cache);
  return true;
}

void destroyFixedFunction(GlCache& cache, FixedFunction* fixed) {
  destroyLinkedProgram(cache, &fixed->pretransformed);
  deleteShader(cache, &fixed->fragmentShader);
  deleteShader(cache, &fixed->clipHelperShader);
  glcache::deleteTexture(cache, fixed->whiteTexture);
  fixed->whiteTexture = 0;
  if (fixed->sampler) {
    glcache::bindSampler(cache, 0, 0);
    glDeleteSamplers(1, &fixed->sampler);
    glcache::countCalls(cache);
    fixed->sampler = 0;
  }
}

bool linkVertexProgram(GlCache& cache, const FixedFunction& fixed, const std::string& source,
                       LinkedProgram* program, std::string* log) {
  GLuint shader = compile(cache, GL_VERTEX_SHADER, {source.c_str()}, "the vertex program", log);
  if (!shader) return false;
  bool linked = link(cache, fixed, shader, program, log);
  // The program keeps what it needs of the shader.
  deleteShader(cache, &shader);
  return linked;
}

void destroyLinkedProgram(GlCache& cache, LinkedProgram* program) {
  glcache::deleteProgram(cache, program->name);
  *program = LinkedProgram{};
}

void sendFixedFunction(GlCache& cache, LinkedProgram& program, const DeviceState& state) {
  program.fixedFunctionVersion = state.fixedFunctionVersion;
  const auto& stage = state.stageStates[0];
  auto asInt = [](DWORD value) { return static_cast<GLint>(value); };
  glcache::setUniform(cache, program.name, program.textureLocation, 0, program.textureHeld);
  glcache::setUniform(cache, program.name, program.colorStageLocation,
                      {asInt(stage[D3DTSS_COLOROP]), asInt(stage[D3DTSS_COLORARG1]),
                       asInt(stage[D3DTSS_COLORARG2])},
                      program.colorStageHeld);
  glcache::setUniform(cache, program.name, program.alphaStageLocation,
                      {asInt(stage[D3DTSS_ALPHAOP]), asInt(stage[D3DTSS_ALPHAARG1]),
                       asInt(stage[D3DTSS_ALPHAARG2])},
                      program.alphaStageHeld);
  bool alphaTest = state.renderStates[D3DRS_ALPHATESTENABLE] != FALSE;
  GLint func = alphaTest ? asInt(state.renderStates[D3DRS_ALPHAFUNC]) : asInt(D3DCMP_ALWAYS);
  glcache::setUniform(cache, program.name, program.alphaFuncLocation, func, program.alphaFuncHeld);
  glcache::setUniform(cache, program.name, program.alphaRefLocation,
                      asInt(state.renderStates[D3DRS_ALPHAREF] & 0xFF), program.alphaRefHeld);
  const D3DVIEWPORT9& viewport = state.viewport;
  glcache::setUniform(cache, program.name, program.viewportLocation,
                      {static_cast<float>(viewport.X), static_cast<float>(viewport.Y),
                       static_cast<float>(viewport.Width), static_cast<float>(viewport.Height)},
                      program.viewportHeld);
  glcache::setUniform(cache, program.name, program.pixelShiftLocation, state.pixelShift,
                      program.pixelShiftHeld);
}

}  // namespace tolvanne::d3d9
