// What tests and benchmarks may ask of a device beyond the platform's interface. The API
// calls that these functions make themselves are not counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace tolvanne::d3d9 {

// Calls of the device's API (GL calls, or Vulkan calls) made by the device.
struct ApiCallCounts {
  std::uint64_t sinceLastPresent = 0;
  std::uint64_t lastFrame = 0;  // between the two latest Presents, the latest's own included
  std::uint64_t total = 0;      // since the device was created
};

ApiCallCounts apiCallCounts(IDirect3DDevice9* device);

struct BackBufferImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // rows top first, 4 bytes a pixel
};

// The back buffer as it stands (multisampling resolved).
BackBufferImage readBackBuffer(IDirect3DDevice9* device);

// The presentation parameters that the device adopted (the back-buffer size filled in).
D3DPRESENT_PARAMETERS presentationParameters(IDirect3DDevice9* device);

// Samples per pixel that the back buffer was given: 0 when not multisampled.
int backBufferSamples(IDirect3DDevice9* device);

// Devices created after this render at width x height instead of their presentation
// parameters' size, which stays the size of their coordinates (0, 0: back to that size).
// See render_mapping.h for how the picture is fitted.
void setRenderSize(int width, int height);

// The size a device renders at (its back buffer as allocated), and where the picture
// that the device's coordinates cover lies in it.
struct RenderTarget {
  int width = 0;
  int height = 0;
  int pictureX = 0;
  int pictureY = 0;
  int pictureWidth = 0;
  int pictureHeight = 0;
};
RenderTarget renderTarget(IDirect3DDevice9* device);

// The API and the driver under the device. `api` is "OpenGL" or "Vulkan". OpenGL gives
// GL_VENDOR, GL_RENDERER and GL_VERSION; Vulkan gives the device's name and type, the
// driver's name and information, the device's API version ("1.3.230") and the window's
// present mode ("immediate", "mailbox", "fifo"; empty headless), and also names the
// device as renderer and its API version as version.
struct DriverIdentity {
  std::string api;
  std::string vendor;
  std::string renderer;
  std::string version;
  std::string deviceName;
  std::string deviceType;
  std::string driverName;
  std::string driverInfo;
  std::string apiVersion;
  std::string presentMode;
};
DriverIdentity driverIdentity(IDirect3DDevice9* device);

// Pipelines that a Vulkan device made since it was made (0 on OpenGL, which has none):
// what start-up made ahead, and any that a draw had to make.
std::uint64_t pipelinesMade(IDirect3DDevice9* device);

// Devices created after setClipControlAllowed(false) act as on a GL driver without
// glClipControl (the vertex stage flips y and remaps z itself), so that tests reach that
// path on any driver.
void setClipControlAllowed(bool allowed);

// Vulkan devices created after setDynamicStateAllowed(false) act as on a driver without
// VK_EXT_extended_dynamic_state (culling and depth states baked into pipelines), so that
// tests reach that path on any driver.
void setDynamicStateAllowed(bool allowed);

// Called with every message of the Vulkan validation layer (TOLVANNE_VK_VALIDATION=1), on
// the thread that made the call it is about; null: none.
void setValidationObserver(void (*observer)(const char* message));

}  // namespace tolvanne::d3d9
