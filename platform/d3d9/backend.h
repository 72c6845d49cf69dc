// The device's backend: what one graphics API does for the API-neutral front. The front
// (device.cpp and the resources) checks every call, keeps the state shadow with its dirty
// groups and the managed pool's CPU copies; a backend turns dirty groups, draws and
// uploads into API work. One record of functions per API (gl/, vk/) over the backend's
// own device state, which the front holds as an opaque pointer: one indirect call per
// operation, never one per state.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/api_calls.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/device_queries.h"
#include "platform/d3d9/render_mapping.h"
#include "platform/d3d9/state.h"
#include "platform/d3d9/vertex_program.h"

namespace tolvanne::d3d9 {

class VertexDeclaration;
class IndexBuffer;

// A backend's device: each backend's own record starts with this empty one, which is all
// the front sees of it.
struct BackendDevice {};

// A backend's resource: a GL name, or the address of a Vulkan record.
using BackendHandle = std::uintptr_t;

// What a backend device is made for.
struct DeviceSetup {
  SDL_Window* window = nullptr;
  D3DPRESENT_PARAMETERS params{};  // as the device adopted them
  RenderMapping mapping;           // the device's coordinates in the render target
  int samples = 0;                 // 0: not multisampled
  bool depth = false;              // a D16 depth buffer
};

// One level of a texture's CPU copy: rows of width * 4 bytes, top row first.
struct TextureLevel {
  UINT width = 0;
  UINT height = 0;
  const std::uint8_t* texels = nullptr;
};

// A uniform of a vertex program and where its values lie in the program's storage, in
// floats: element e at offset + e * stride.
struct ProgramUniform {
  UniformInfo info;
  std::uint32_t offset = 0;
  std::uint32_t stride = 0;
};

struct ProgramLayout {
  std::vector<ProgramUniform> uniforms;
  std::size_t floats = 0;  // of the storage
};

// DrawPrimitiveUP of FVF 0x144 vertices.
struct UserDraw {
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLEFAN;
  UINT vertexCount = 0;
  const void* vertices = nullptr;
  UINT stride = 0;
};

struct BackendOps {
  const char* api;  // "OpenGL", "Vulkan"
  void (*destroy)(BackendDevice* device);
  DriverIdentity (*identity)(BackendDevice* device);
  ApiCallCounter& (*calls)(BackendDevice* device);
  // Samples per pixel of the back buffer as made: 0 when not multisampled.
  int (*samples)(BackendDevice* device);
  // Pipelines made so far (Vulkan; 0 elsewhere).
  std::uint64_t (*pipelinesMade)(BackendDevice* device);

  // Resources. Vertex and index buffers are made zero-filled from `initial`; uploads copy
  // a byte range of the CPU copy. Textures are made from their levels' CPU copies; an
  // upload writes a rectangle of a level from it. Creation failures report their reason.
  BackendHandle (*createBuffer)(BackendDevice* device, std::uint32_t bytes, bool index,
                                const std::uint8_t* initial);
  void (*uploadBuffer)(BackendDevice* device, BackendHandle buffer, std::uint32_t offset,
                       std::uint32_t bytes, const std::uint8_t* data);
  void (*destroyBuffer)(BackendDevice* device, BackendHandle buffer, std::uint64_t serial);
  // The largest texture width and height.
  UINT (*maxTextureSize)(BackendDevice* device);
  HRESULT(*createTexture)
  (BackendDevice* device, const TextureLevel* levels, UINT levelCount, bool opaque,
   BackendHandle* texture, std::string* why);
  void (*uploadTexture)(BackendDevice* device, BackendHandle texture, UINT level,
                        const TextureLevel& copy, const RECT& rect);
  void (*destroyTexture)(BackendDevice* device, BackendHandle texture);
  // Makes a vertex program: its handle and its uniforms, or false with the reason in *log.
  bool (*createProgram)(BackendDevice* device, const VertexProgramCode& code,
                        BackendHandle* program, ProgramLayout* layout, std::string* log);
  void (*destroyProgram)(BackendDevice* device, BackendHandle program);
  // A declaration (by serial) or a buffer is going: what the backend made of it goes too.
  void (*forgetDeclaration)(BackendDevice* device, std::uint64_t serial);
  // Makes ahead what draws with these programs over these declarations will need, given
  // the states the device holds now (ValidateTechnique calls it during start-up).
  void (*prepareDraws)(BackendDevice* device, const DeviceState& state,
                       const std::vector<VertexDeclaration*>& declarations,
                       VertexProgram* const* programs, std::size_t programCount);

  // Frames. Clear regions are in render-target pixels, already cut to the viewport.
  void (*clear)(BackendDevice* device, DeviceState& state, DWORD flags, D3DCOLOR colour, float z,
                const PixelRect* regions, std::size_t regionCount);
  void (*drawUser)(BackendDevice* device, DeviceState& state, const UserDraw& draw);
  // The state's declaration, streams, vertex program and index buffer, checked by the front.
  void (*drawIndexed)(BackendDevice* device, DeviceState& state, D3DPRIMITIVETYPE type,
                      UINT indexCount, INT baseVertex, UINT startIndex);
  // The picture as it stands, RGBA8 rows top first, multisampling resolved.
  bool (*readPicture)(BackendDevice* device, std::vector<std::uint8_t>* rgba, std::string* error);
  // Shows the frame and closes its call count; at most two frames stay in flight.
  bool (*present)(BackendDevice* device, std::string* error);
};

// A backend device and its functions.
struct Backend {
  const BackendOps* ops = nullptr;
  BackendDevice* device = nullptr;
};

// The backends. Each makes its device on the window for the setup, or gives the reason.
Backend createGlBackend(const DeviceSetup& setup, std::string* error);
Backend createVulkanBackend(const DeviceSetup& setup, std::string* error);

// Sample counts above 1 that a back buffer can have, asked of the API once (without a
// device of the layer: a hidden context or a device of its own). Empty when the API cannot
// be reached; the reason is reported once.
const std::vector<int>& glSampleCounts();
const std::vector<int>& vulkanSampleCounts();

}  // namespace tolvanne::d3d9
