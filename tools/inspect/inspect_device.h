// A hidden window and a graphics device for the inspectors that load through the
// device (images, scenes). Headless unless SDL_VIDEODRIVER says otherwise.
#pragma once

#include <string>

#include "platform/d3d9/d3d9.h"

struct InspectDevice {
  HWND window = nullptr;
  IDirect3D9* direct3D = nullptr;
  IDirect3DDevice9* device = nullptr;

  InspectDevice() = default;
  InspectDevice(const InspectDevice&) = delete;
  InspectDevice& operator=(const InspectDevice&) = delete;
  ~InspectDevice();

  // Creates the window and the device; false with the reason in `*error`.
  bool create(std::string* error);
};
