// The cost of a benchmark frame with a generated scene of 34 layers (two 256-vertex
// meshes each, every shading type and blend mode, animated motions, the morph pair):
//   - GL calls per frame of renderFrame, and the GL state calls among them that set a
//     value GL already held (traced by wrapping libepoxy's entry points);
//   - CPU time of the frame's draw submission (the 27 drawLayer calls and drawMorphLayer),
//     and the GL calls it makes;
//   - the GL calls of the overlay and the fade.
// Headless unless SDL_VIDEODRIVER says otherwise.
//
//   tolvanne-perf-render-frame [--frames N]
#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/session.h"
#include "bench/frame_driver.h"
#include "bench/score_overlay.h"
#include "perf/allocation_counter.h"
#include "platform/d3d9/device_queries.h"
#include "platform/win32/resource_table.h"
#include "render/camera.h"
#include "render/device_setup.h"
#include "render/draw_passes.h"
#include "scene/motion_evaluation.h"
#include "scene/scene_format.h"

using tolvanne::perf::allocations;
using tolvanne::perf::countAllocations;

namespace {

// 34 layers of two meshes each, and every mesh is a 16 x 16 grid: 256 vertices and 15 x 15 x 2 =
// 450 triangles.
constexpr int kLayers = 34;
constexpr int kMeshesPerLayer = 2;
constexpr int kGrid = 16;  // vertices a side
// With ten surfaces, s % 5 and s % 7 in generateScene cover all five shading types and all seven
// blend modes.
constexpr int kSurfaces = 10;

// --- Redundant GL state calls: each traced call compares its value with the last one set.

struct StateTrace {
  // The wrappers note, count and compare only while this is true; main sets it just around
  // renderFrame in the traced loop.
  bool on = false;
  // Holds the last value bytes for each state key. The map starts empty, so the first traced call
  // of each key is stored but never counted as redundant.
  std::map<std::string, std::string> held;
  // Redundant calls counted by call name, which is the key up to its first colon.
  std::map<std::string, std::uint64_t> redundantBy;
  std::uint64_t redundant = 0;
  // Traced calls by name, draws included, counted only while on is true.
  std::map<std::string, std::uint64_t> callsBy;
  // GlTimer adds to this whether or not on is set, so main zeroes it before each timed submission.
  double glMicros = 0;  // inside the traced GL calls, draws included
  // These three mirror the current bindings so that later keys can name them; the wrappers update
  // them on every call, tracing or not, and installTrace seeds them from the driver.
  GLuint program = 0;
  GLuint vertexArray = 0;
  GLenum activeTexture = GL_TEXTURE0;
};
StateTrace trace;

// Counts a call under its name, so a key such as "glBlendFunc:" is counted as glBlendFunc.
void count(const std::string& key) { ++trace.callsBy[key.substr(0, key.find(':'))]; }

template <class... Values>
void note(const std::string& key, Values... values) {
  // The raw bytes of all values, joined, form the compared value, so glBlendFunc(s, d) repeats
  // only when both enums match. try_emplace stores the first value of a key; a later call with
  // identical bytes counts as redundant, and the new bytes are stored either way.
  if (!trace.on) return;
  count(key);
  std::string bytes;
  ((bytes.append(reinterpret_cast<const char*>(&values), sizeof values)), ...);
  auto [at, inserted] = trace.held.try_emplace(key, bytes);
  if (inserted) return;
  if (at->second == bytes) {
    ++trace.redundant;
    ++trace.redundantBy[key.substr(0, key.find(':'))];
  }
  at->second = bytes;
}

// The same comparison as note, but over size bytes read from a pointer, for uniform arrays and
// matrices.
void noteBytes(const std::string& key, const void* data, std::size_t size) {
  if (!trace.on) return;
  count(key);
  std::string bytes(static_cast<const char*>(data), size);
  auto [at, inserted] = trace.held.try_emplace(key, bytes);
  if (inserted) return;
  if (at->second == bytes) {
    ++trace.redundant;
    ++trace.redundantBy[key.substr(0, key.find(':'))];
  }
  at->second = bytes;
}

// Adds the time of the enclosing GL call to trace.glMicros.
struct GlTimer {
  // The clock starts when the timer is made. Because each wrapper declares it after its note call,
  // the trace's own bookkeeping stays out of glMicros.
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  ~GlTimer() {
    trace.glMicros +=
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  }
};

// Uniform keys carry the program tracked as current, the location and the count, so the same
// location in two programs counts as two separate states.
std::string uniformKey(GLint location, GLsizei count) {
  return "glUniform:" + std::to_string(trace.program) + ":" + std::to_string(location) + ":" +
         std::to_string(count);
}

// Declares real_<name> with the type of libepoxy's pointer for each wrapped call; each one is null
// until installTrace fills it.
#define TRACED(name) decltype(epoxy_##name) real_##name = nullptr;
TRACED(glEnable)
TRACED(glDisable)
TRACED(glBlendFunc)
TRACED(glBlendEquation)
TRACED(glCullFace)
TRACED(glFrontFace)
TRACED(glDepthFunc)
TRACED(glDepthMask)
TRACED(glViewport)
TRACED(glUseProgram)
TRACED(glBindVertexArray)
TRACED(glBindBuffer)
TRACED(glActiveTexture)
TRACED(glBindTexture)
TRACED(glBindSampler)
TRACED(glSamplerParameteri)
TRACED(glBindFramebuffer)
TRACED(glClearColor)
TRACED(glUniform1i)
TRACED(glUniform3iv)
TRACED(glUniform3fv)
TRACED(glUniform4fv)
TRACED(glUniformMatrix4fv)
TRACED(glUniformMatrix3x4fv)
TRACED(glDrawElementsBaseVertex)
#undef TRACED

void APIENTRY tracedEnable(GLenum cap) {
  // glEnable and glDisable share one key per capability, with the values 1 and 0. A disable after
  // an enable is therefore not redundant, but a second enable in a row is.
  if (trace.on) note("glEnable:" + std::to_string(cap), GLboolean{1});
  GlTimer timer;
  real_glEnable(cap);
}
void APIENTRY tracedDisable(GLenum cap) {
  if (trace.on) note("glEnable:" + std::to_string(cap), GLboolean{0});
  GlTimer timer;
  real_glDisable(cap);
}
void APIENTRY tracedBlendFunc(GLenum s, GLenum d) {
  if (trace.on) note("glBlendFunc:", s, d);
  GlTimer timer;
  real_glBlendFunc(s, d);
}
void APIENTRY tracedBlendEquation(GLenum e) {
  if (trace.on) note("glBlendEquation:", e);
  GlTimer timer;
  real_glBlendEquation(e);
}
void APIENTRY tracedCullFace(GLenum f) {
  if (trace.on) note("glCullFace:", f);
  GlTimer timer;
  real_glCullFace(f);
}
void APIENTRY tracedFrontFace(GLenum f) {
  if (trace.on) note("glFrontFace:", f);
  GlTimer timer;
  real_glFrontFace(f);
}
void APIENTRY tracedDepthFunc(GLenum f) {
  if (trace.on) note("glDepthFunc:", f);
  GlTimer timer;
  real_glDepthFunc(f);
}
void APIENTRY tracedDepthMask(GLboolean m) {
  if (trace.on) note("glDepthMask:", m);
  GlTimer timer;
  real_glDepthMask(m);
}
void APIENTRY tracedViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
  if (trace.on) note("glViewport:", x, y, w, h);
  GlTimer timer;
  real_glViewport(x, y, w, h);
}
void APIENTRY tracedUseProgram(GLuint p) {
  if (trace.on) note("glUseProgram:", p);
  // The program is recorded before the driver call, whether tracing or not, so uniform keys follow
  // the bound program.
  trace.program = p;
  GlTimer timer;
  real_glUseProgram(p);
}
void APIENTRY tracedBindVertexArray(GLuint a) {
  if (trace.on) note("glBindVertexArray:", a);
  trace.vertexArray = a;
  GlTimer timer;
  real_glBindVertexArray(a);
}
void APIENTRY tracedBindBuffer(GLenum target, GLuint b) {
  // The element buffer belongs to the vertex array bound.
  if (trace.on) {
    std::string key = "glBindBuffer:" + std::to_string(target);
    // Keying the element buffer by the bound vertex array means that binding the same buffer in
    // another vertex array is not counted as a repeat.
    if (target == GL_ELEMENT_ARRAY_BUFFER) key += ":" + std::to_string(trace.vertexArray);
    note(key, b);
  }
  GlTimer timer;
  real_glBindBuffer(target, b);
}
void APIENTRY tracedActiveTexture(GLenum unit) {
  if (trace.on) note("glActiveTexture:", unit);
  trace.activeTexture = unit;
  GlTimer timer;
  real_glActiveTexture(unit);
}
void APIENTRY tracedBindTexture(GLenum target, GLuint t) {
  if (trace.on)
    note("glBindTexture:" + std::to_string(trace.activeTexture) + ":" + std::to_string(target), t);
  GlTimer timer;
  real_glBindTexture(target, t);
}
void APIENTRY tracedBindSampler(GLuint unit, GLuint s) {
  if (trace.on) note("glBindSampler:" + std::to_string(unit), s);
  GlTimer timer;
  real_glBindSampler(unit, s);
}
void APIENTRY tracedSamplerParameteri(GLuint s, GLenum pname, GLint v) {
  if (trace.on) note("glSamplerParameteri:" + std::to_string(s) + ":" + std::to_string(pname), v);
  GlTimer timer;
  real_glSamplerParameteri(s, pname, v);
}
void APIENTRY tracedBindFramebuffer(GLenum target, GLuint f) {
  // A GL_FRAMEBUFFER bind sets both draw and read, so it is noted under both keys; the draw-only
  // and read-only targets note one key each.
  if (trace.on && (target == GL_FRAMEBUFFER || target == GL_DRAW_FRAMEBUFFER)) {
    note("glBindFramebuffer:draw", f);
  }
  if (trace.on && (target == GL_FRAMEBUFFER || target == GL_READ_FRAMEBUFFER)) {
    note("glBindFramebuffer:read", f);
  }
  GlTimer timer;
  real_glBindFramebuffer(target, f);
}
void APIENTRY tracedClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  if (trace.on) note("glClearColor:", r, g, b, a);
  GlTimer timer;
  real_glClearColor(r, g, b, a);
}
void APIENTRY tracedUniform1i(GLint location, GLint v) {
  if (trace.on) note(uniformKey(location, 1), v);
  GlTimer timer;
  real_glUniform1i(location, v);
}
void APIENTRY tracedUniform3iv(GLint location, GLsizei count, const GLint* v) {
  // The compared length is three GLints per array element, times count.
  if (trace.on) noteBytes(uniformKey(location, count), v, sizeof(GLint) * 3 * count);
  GlTimer timer;
  real_glUniform3iv(location, count, v);
}
void APIENTRY tracedUniform3fv(GLint location, GLsizei count, const GLfloat* v) {
  if (trace.on) noteBytes(uniformKey(location, count), v, sizeof(GLfloat) * 3 * count);
  GlTimer timer;
  real_glUniform3fv(location, count, v);
}
void APIENTRY tracedUniform4fv(GLint location, GLsizei count, const GLfloat* v) {
  if (trace.on) noteBytes(uniformKey(location, count), v, sizeof(GLfloat) * 4 * count);
  GlTimer timer;
  real_glUniform4fv(location, count, v);
}
void APIENTRY tracedUniformMatrix4fv(GLint location, GLsizei count, GLboolean t, const GLfloat* v) {
  if (trace.on) noteBytes(uniformKey(location, count), v, sizeof(GLfloat) * 16 * count);
  GlTimer timer;
  real_glUniformMatrix4fv(location, count, t, v);
}
void APIENTRY tracedUniformMatrix3x4fv(GLint location, GLsizei count, GLboolean t,
                                       const GLfloat* v) {
  if (trace.on) noteBytes(uniformKey(location, count), v, sizeof(GLfloat) * 12 * count);
  GlTimer timer;
  real_glUniformMatrix3x4fv(location, count, t, v);
}

void APIENTRY tracedDrawElementsBaseVertex(GLenum mode, GLsizei count, GLenum type,
                                           const void* indices, GLint base) {
  {
    // The timer gets its own block so that the draw alone is timed; draws are only counted, never
    // compared for repeats.
    GlTimer timer;
    real_glDrawElementsBaseVertex(mode, count, type, indices, base);
  }
  if (trace.on) ++trace.callsBy["glDrawElementsBaseVertex"];
}

// Installs the wrappers. By now the device has called every one of these, so that
// libepoxy's pointers hold the driver's functions.
void installTrace() {
// Saves libepoxy's current pointer before replacing it with the wrapper. Done the other way round,
// real_ would point at the wrapper and every call would recurse.
#define WRAP(name, wrapper)   \
  real_##name = epoxy_##name; \
  epoxy_##name = wrapper;
  WRAP(glEnable, tracedEnable)
  WRAP(glDisable, tracedDisable)
  WRAP(glBlendFunc, tracedBlendFunc)
  WRAP(glBlendEquation, tracedBlendEquation)
  WRAP(glCullFace, tracedCullFace)
  WRAP(glFrontFace, tracedFrontFace)
  WRAP(glDepthFunc, tracedDepthFunc)
  WRAP(glDepthMask, tracedDepthMask)
  WRAP(glViewport, tracedViewport)
  WRAP(glUseProgram, tracedUseProgram)
  WRAP(glBindVertexArray, tracedBindVertexArray)
  WRAP(glBindBuffer, tracedBindBuffer)
  WRAP(glActiveTexture, tracedActiveTexture)
  WRAP(glBindTexture, tracedBindTexture)
  WRAP(glBindSampler, tracedBindSampler)
  WRAP(glSamplerParameteri, tracedSamplerParameteri)
  WRAP(glBindFramebuffer, tracedBindFramebuffer)
  WRAP(glClearColor, tracedClearColor)
  WRAP(glUniform1i, tracedUniform1i)
  WRAP(glUniform3iv, tracedUniform3iv)
  WRAP(glUniform3fv, tracedUniform3fv)
  WRAP(glUniform4fv, tracedUniform4fv)
  WRAP(glUniformMatrix4fv, tracedUniformMatrix4fv)
  WRAP(glUniformMatrix3x4fv, tracedUniformMatrix3x4fv)
  WRAP(glDrawElementsBaseVertex, tracedDrawElementsBaseVertex)
#undef WRAP
  // What GL holds now is what the cache believes: start from the driver's values.
  GLint value = 0;
  // glGetIntegerv is not wrapped, so these queries are neither counted nor timed.
  glGetIntegerv(GL_CURRENT_PROGRAM, &value);
  trace.program = static_cast<GLuint>(value);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &value);
  trace.vertexArray = static_cast<GLuint>(value);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
  trace.activeTexture = static_cast<GLenum>(value);
}

// --- The generated scene, in arrays that releaseScene frees.

template <class T>
T* array(std::size_t count) {
  // The trailing () value-initializes every element, so fields the generator does not set keep
  // their default or zero values.
  return new T[count]();
}

Envelope constantEnvelope(float value) {
  // A single linear key holding the value, with its other fields left as array() made them.
  Envelope envelope;
  envelope.keyCount = 1;
  envelope.keys = array<EnvelopeKey>(1);
  envelope.keys[0].value = value;
  envelope.keys[0].shape = kShapeLinear;
  return envelope;
}

// Two linear keys: the first keeps its value-initialized fields, and the second reaches 2pi x
// turns at the end of the timeline, so 2 turns gives 12.566 radians over one timeline.
Envelope turningEnvelope(float turns) {
  Envelope envelope;
  envelope.keyCount = 2;
  envelope.keys = array<EnvelopeKey>(2);
  envelope.keys[0].shape = kShapeLinear;
  envelope.keys[1].value = 6.2831853f * turns;
  envelope.keys[1].time = kTimelineLengthMs;
  envelope.keys[1].shape = kShapeLinear;
  return envelope;
}

IDirect3DTexture9* solidTexture(IDirect3DDevice9* device, UINT size, DWORD argb) {
  IDirect3DTexture9* texture = nullptr;
  // A single-level managed ARGB texture of size x size.
  device->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
  D3DLOCKED_RECT locked = {};
  texture->LockRect(0, &locked, nullptr, 0);
  for (UINT y = 0; y < size; ++y) {
    auto* row =
        reinterpret_cast<DWORD*>(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch);
    // 0x202020 is XORed in wherever (x ^ y) & 8 is set, which gives 8-pixel checks: (8, 0) is
    // flipped and (8, 8) is not.
    for (UINT x = 0; x < size; ++x) row[x] = argb ^ ((x ^ y) & 8 ? 0x00202020 : 0);
  }
  texture->UnlockRect(0);
  return texture;
}

Mesh gridMesh(IDirect3DDevice9* device, float size, std::uint16_t ownSlot, std::uint16_t linkSlot,
              std::uint16_t surface) {
  std::vector<MeshVertex> vertices(kGrid * kGrid);
  for (int y = 0; y < kGrid; ++y) {
    for (int x = 0; x < kGrid; ++x) {
      MeshVertex& v = vertices[y * kGrid + x];
      // u and w run from 0 to 1, so positions span plus and minus size/2 with y flipped (row 0 on
      // top), plus a z ripple no larger than 0.1.
      float u = static_cast<float>(x) / (kGrid - 1);
      float w = static_cast<float>(y) / (kGrid - 1);
      v.position[0] = (u - 0.5f) * size;
      v.position[1] = (0.5f - w) * size;
      v.position[2] = 0.1f * std::sin(6.0f * u) * std::cos(5.0f * w);
      v.normal[2] = -1.0f;
      v.color[0] = 0.6f + 0.4f * u;
      v.color[1] = 0.6f + 0.4f * w;
      v.color[2] = 0.8f;
      v.color[3] = 0.9f;
      v.texCoord[0] = u;
      v.texCoord[1] = w;
      v.blendIndices[0] = ownSlot;
      v.blendIndices[1] = linkSlot;
      // The two weights always sum to one: 1 and 0 at u = 0, and 0.5 and 0.5 at u = 1.
      v.blendWeights[0] = 1.0f - 0.5f * u;
      v.blendWeights[1] = 0.5f * u;
    }
  }
  std::vector<std::uint16_t> indices;
  // Two triangles per cell with the same winding: 15 x 15 cells give 1350 indices, all below 256,
  // so they fit in 16 bits.
  for (int y = 0; y + 1 < kGrid; ++y) {
    for (int x = 0; x + 1 < kGrid; ++x) {
      auto at = [](int cx, int cy) { return static_cast<std::uint16_t>(cy * kGrid + cx); };
      indices.insert(indices.end(), {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y),
                                     at(x + 1, y + 1), at(x, y + 1)});
    }
  }
  Mesh mesh;
  mesh.vertexCount = static_cast<std::uint32_t>(vertices.size());
  mesh.triangleCount = static_cast<std::uint32_t>(indices.size() / 3);
  mesh.surfaceIndex = surface;
  UINT vertexBytes = static_cast<UINT>(vertices.size() * sizeof(MeshVertex));
  // Two bytes per index, matching D3DFMT_INDEX16.
  UINT indexBytes = static_cast<UINT>(indices.size() * 2);
  device->CreateVertexBuffer(vertexBytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED,
                             &mesh.vertexBuffer, nullptr);
  device->CreateIndexBuffer(indexBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                            &mesh.indexBuffer, nullptr);
  void* data = nullptr;
  // Both buffers are locked whole, filled from the vectors and unlocked before the mesh is
  // returned.
  mesh.vertexBuffer->Lock(0, vertexBytes, &data, 0);
  std::memcpy(data, vertices.data(), vertexBytes);
  mesh.vertexBuffer->Unlock();
  mesh.indexBuffer->Lock(0, indexBytes, &data, 0);
  std::memcpy(data, indices.data(), indexBytes);
  mesh.indexBuffer->Unlock();
  return mesh;
}

void generateScene(IDirect3DDevice9* device, SceneData* scene) {
  IDirect3DTexture9* colour = solidTexture(device, 64, 0xFFC08040);
  IDirect3DTexture9* ramp = solidTexture(device, 32, 0xFF80A0FF);
  scene->surfaceCount = kSurfaces;
  scene->surfaces = array<Surface>(kSurfaces);
  for (int s = 0; s < kSurfaces; ++s) {
    Surface& surface = scene->surfaces[s];
    surface.shadingType = static_cast<std::uint32_t>(s % 5);
    surface.blendMode = static_cast<std::uint32_t>(s % 7);
    surface.diffuse[0] = 0.9f - 0.05f * static_cast<float>(s);
    surface.diffuse[1] = 0.5f + 0.05f * static_cast<float>(s);
    surface.diffuse[2] = 0.7f;
    surface.diffuse[3] = 0.8f;
    surface.emissive = 0.6f + 0.04f * static_cast<float>(s);
    surface.specular = 0.5f;
    surface.specularPower = 4.0f + static_cast<float>(s);
    surface.doubleSided = static_cast<std::uint32_t>(s % 2);
    // Even surfaces get the check texture, and shading type 4 (surfaces 4 and 9) gets the ramp;
    // each use takes its own reference.
    if (s % 2 == 0) {
      colour->AddRef();
      surface.texture = colour;
    }
    if (surface.shadingType == 4) {
      ramp->AddRef();
      surface.toonTexture = ramp;
    }
  }
  // These drop the references from creation, so only the surfaces that took a reference still hold
  // the textures.
  colour->Release();
  ramp->Release();

  // One motion a layer, turning at its place; the last one is the camera's, at the origin.
  scene->motionCount = kLayers + 1;
  scene->motions = array<Motion>(kLayers + 1);
  for (int i = 0; i < kLayers; ++i) {
    Motion& motion = scene->motions[i];
    // Layers sit in six columns with x from -2.25 to 2.25, rows from (i / 6) % 6 and z from 5 to
    // 7; envelope 4 turns 1 to 4 times per timeline. Motion 34, the camera's, keeps its
    // value-initialized envelopes.
    motion.envelopes[0] = constantEnvelope(((i % 6) - 2.5f) * 0.9f);
    motion.envelopes[1] = constantEnvelope(((i / 6) % 6 - 2.5f) * 0.7f);
    motion.envelopes[2] = constantEnvelope(5.0f + static_cast<float>(i % 3));
    motion.envelopes[4] = turningEnvelope(1.0f + static_cast<float>(i % 4));
  }
  scene->cameraCount = 1;
  scene->cameras = array<SceneCamera>(1);
  scene->cameras[0].fieldOfView = 0.9f;
  scene->cameras[0].motionIndex = kLayers;

  scene->layerCount = kLayers;
  scene->layers = array<Layer>(kLayers);
  for (int i = 0; i < kLayers; ++i) {
    Layer& layer = scene->layers[i];
    // The morph target shares the base's palette slots and vertex counts.
    int palette = i == kMorphTargetLayer ? kMorphBaseLayer : i;
    // The slots are 2 x palette and the next one; palette is at most 33, giving 66 and 67, so % 75
    // never wraps here.
    auto ownSlot = static_cast<std::uint16_t>((2 * palette) % 75);
    auto linkSlot = static_cast<std::uint16_t>((2 * palette + 1) % 75);
    layer.motionIndex = static_cast<std::uint16_t>(i);
    layer.paletteSlot = ownSlot;
    layer.linkCount = 1;
    layer.links = array<MotionLink>(1);
    // Each layer links to the next, and the last one links back to layer 0.
    layer.links[0] = {static_cast<std::uint16_t>((i + 1) % kLayers), linkSlot};
    layer.meshCount = kMeshesPerLayer;
    layer.meshes = array<Mesh>(kMeshesPerLayer);
    for (int k = 0; k < kMeshesPerLayer; ++k) {
      // The morph target is made larger (1.2 against 0.8), and (2i + k) % 10 steps the meshes
      // through all ten surfaces.
      layer.meshes[k] = gridMesh(device, i == kMorphTargetLayer ? 1.2f : 0.8f, ownSlot, linkSlot,
                                 static_cast<std::uint16_t>((2 * i + k) % kSurfaces));
    }
  }
}

// CPU time of this thread, in microseconds (time the thread waits or is preempted is not in it).
double threadMicros() {
  timespec now = {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

void pumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 300;
  // Arguments are read in pairs, and the loop needs i + 1 < argc, so a lone trailing argument is
  // ignored; any flag other than --frames prints the usage.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--frames") == 0) {
      // atoi of a non-number gives 0, which is raised to 1, so frames is at least 1 and none of
      // the vectors below is empty.
      frames = std::max(1, std::atoi(argv[i + 1]));
    } else {
      std::fprintf(stderr, "usage: %s [--frames N]\n", argv[0]);
      return 2;
    }
  }
  // The last argument 0 keeps any SDL_VIDEODRIVER already set in the environment.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);

  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = windowProc;
  windowClass.lpszClassName = "MAINWNDOW";
  RegisterClassA(&windowClass);
  AppState app;
  app.antiAlias = 0;
  app.mainWindow = CreateWindowExA(0, "MAINWNDOW", "render frame", WS_POPUP | WS_VISIBLE, 0, 0, 800,
                                   600, nullptr, nullptr, nullptr, nullptr);
  HINSTANCE instance = tolvanne::win32::moduleInstance(&tolvanneProgramResources);
  // Exits if the window, the device or the effect binding cannot be made.
  if (!app.mainWindow || createDevice(&app) != 1 ||
      createEffectBinding(&app.effect, app.device, instance) != 0) {
    std::fprintf(stderr, "no window, device or effect\n");
    return 1;
  }
  IDirect3DDevice9* device = app.device;
  generateScene(device, &app.scene);
  app.backgroundTexture = solidTexture(device, 1024, 0xFF203040);
  app.chipTexture = solidTexture(device, 256, 0xFFFFFFFF);
  // Constants and projection are set before any frame is drawn, the camera being updated per frame
  // later.
  setInitialConstants(&app.effect, &kIdentityMatrix);
  setUpProjection(&app.effect, &app.scene);

  // Warm up: programs linked, vertex arrays made, every GL entry point used once.
  app.passStart = timeGetTime();
  for (int i = 0; i < 60; ++i) {
    pumpMessages();
    renderFrame(&app);
  }

  // Installed only after the warm-up, so libepoxy's pointers already hold the driver's functions.
  installTrace();
  std::uint64_t glCalls = 0;
  std::uint64_t redundant = 0;
  std::map<std::string, std::uint64_t> redundantBy;
  for (int i = 0; i < frames; ++i) {
    pumpMessages();
    // Tracing is on only around renderFrame, so the message pump stays out of the counts.
    trace.on = true;
    renderFrame(&app);
    trace.on = false;
    glCalls += tolvanne::d3d9::apiCallCounts(device).lastFrame;
  }
  // The later loops run with tracing off, so these counts and trace.callsBy cover only the traced
  // renderFrame loop.
  redundant = trace.redundant;
  redundantBy = trace.redundantBy;

  // The draw submission alone, as renderFrame does it between the background and the
  // overlay, with the motions of the frame's time.
  std::vector<double> micros;
  std::vector<double> cpuMicros;
  std::vector<double> driverMicros;
  std::uint64_t submissionCalls = 0;
  using Clock = std::chrono::steady_clock;
  auto runStart = Clock::now();
  for (int i = 0; i < frames; ++i) {
    pumpMessages();
    // The time since passStart is wrapped into one timeline length before the motions are
    // evaluated at it.
    auto elapsed = static_cast<std::int32_t>(timeGetTime() - app.passStart) % kTimelineLengthMs;
    evaluateMotions(elapsed, &app.scene);
    D3DXVECTOR3 eye = kFallbackEye;
    D3DXVECTOR3 up = kFallbackUp;
    D3DXVECTOR3 target = kFallbackTarget;
    // The fallback vectors are the starting values that readSceneCamera is given.
    readSceneCamera(&app.scene, &eye, &up, &target);
    updateCamera(&eye, &app.effect, &target, &up);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    device->BeginScene();
    // Depth write and test are set the way the comment above says renderFrame has them before its
    // draws.
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    // Taking the device's count since the last Present before and after the draws leaves out the
    // Clear and state calls above.
    std::uint64_t before = tolvanne::d3d9::apiCallCounts(device).sinceLastPresent;
    // Zeroed every frame, because GlTimer keeps adding to it even with tracing off.
    trace.glMicros = 0;
    // Allocations are counted only around the draws, so the per-frame figure printed below is the
    // submission's alone.
    countAllocations = true;
    double cpuStart = threadMicros();
    auto start = Clock::now();
    for (std::int16_t layer : LayerDrawOrder) {
      drawLayer(static_cast<std::uint16_t>(layer), device, &app.scene, &app.effect);
    }
    drawMorphLayer(device, &app.scene, &app.effect, 0.5f, 0.5f, 0.5f);
    auto end = Clock::now();
    double cpuEnd = threadMicros();
    countAllocations = false;
    cpuMicros.push_back(cpuEnd - cpuStart);
    driverMicros.push_back(trace.glMicros);
    submissionCalls += tolvanne::d3d9::apiCallCounts(device).sinceLastPresent - before;
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
  }
  double seconds = std::chrono::duration<double>(Clock::now() - runStart).count();

  // The overlay and the fade alone, with scores of six digits in every row and the fade
  // at its darkest half-way point of the fade-in.
  app.currentScore = 123456;
  app.averageScore = 654321;
  app.bestScore = 999999;
  std::uint64_t overlayCalls = 0;
  // No Clear in this loop; only the calls between the two counter reads are added up.
  for (int i = 0; i < frames; ++i) {
    pumpMessages();
    device->BeginScene();
    std::uint64_t before = tolvanne::d3d9::apiCallCounts(device).sinceLastPresent;
    drawScoreOverlay(&app);
    drawFade(&app, 500);
    overlayCalls += tolvanne::d3d9::apiCallCounts(device).sinceLastPresent - before;
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
  }
  // Own time: the submission less the time spent inside GL.
  std::vector<double> own;
  // Own time is paired by frame index before any sort, since sorting first would subtract
  // unrelated frames.
  for (std::size_t i = 0; i < micros.size(); ++i) own.push_back(micros[i] - driverMicros[i]);
  std::sort(micros.begin(), micros.end());
  std::sort(cpuMicros.begin(), cpuMicros.end());
  std::sort(own.begin(), own.end());

  std::printf("render frame, 34 generated layers: GL calls per frame: %.1f\n",
              static_cast<double>(glCalls) / frames);
  std::printf(
      "render frame, 34 generated layers: GL state calls that repeat the value held: %.2f per "
      "frame\n",
      static_cast<double>(redundant) / frames);
  for (const auto& [call, count] : redundantBy) {
    std::printf("  of which %s: %.2f per frame\n", call.c_str(),
                static_cast<double>(count) / frames);
  }
  for (const auto& [call, calls] : trace.callsBy) {
    std::printf("  render frame: %s: %.1f per frame\n", call.c_str(),
                static_cast<double>(calls) / frames);
  }
  std::printf("draw submission (27 layers + morph pair, 56 meshes): GL calls per frame: %.1f\n",
              static_cast<double>(submissionCalls) / frames);
  std::printf(
      "draw submission: thread CPU time per frame: median %.1f us, 90th percentile %.1f us\n",
      cpuMicros[cpuMicros.size() / 2], cpuMicros[cpuMicros.size() * 9 / 10]);
  std::printf(
      "draw submission: wall time per frame: median %.1f us, of it outside GL calls %.1f us\n",
      micros[micros.size() / 2], own[own.size() / 2]);
  std::printf("draw submission: C++ allocations per frame: %.2f\n",
              static_cast<double>(allocations) / frames);
  std::printf("draw submission loop: frames per second: %.1f\n", frames / seconds);
  std::printf("overlay and fade (three six-digit rows): GL calls per frame: %.1f\n",
              static_cast<double>(overlayCalls) / frames);

  // The handle is read before releaseAll, and the window is destroyed after the device is
  // released.
  HWND window = app.mainWindow;
  releaseAll(&app);
  DestroyWindow(window);
  return 0;
}
