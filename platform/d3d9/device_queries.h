// What tests and benchmarks may ask of a device beyond the platform's interface. The
// GL calls that these functions make themselves are not counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace tolvanne::d3d9 {

struct GlCallCounts {
  std::uint64_t sinceLastPresent = 0;
  std::uint64_t lastFrame = 0;  // between the two latest Presents, the latest's own included
  std::uint64_t total = 0;      // since the device was created
};

GlCallCounts glCallCounts(IDirect3DDevice9* device);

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

// The GL driver under the device: GL_VENDOR, GL_RENDERER and GL_VERSION.
struct DriverIdentity {
  std::string vendor;
  std::string renderer;
  std::string version;
};
DriverIdentity driverIdentity(IDirect3DDevice9* device);

// Devices created after setClipControlAllowed(false) act as on a GL driver without
// glClipControl (the vertex stage flips y and remaps z itself), so that tests reach that
// path on any driver.
void setClipControlAllowed(bool allowed);

}  // namespace tolvanne::d3d9
