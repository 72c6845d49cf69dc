/*
 * Gives the inspectors a hidden 64×64 popup window, a Direct3D object and a hardware device on it.
 * The destructor releases them in the reverse of the order create made them. Before making
 * anything, create sets SDL_VIDEODRIVER to offscreen when it is unset or empty. A failing step
 * leaves the members made so far for the destructor, so a caller only has to let the InspectDevice
 * go out of scope.
 */
#include "tools/inspect/inspect_device.h"

#include <cstdlib>

#include "platform/win32/win32.h"

InspectDevice::~InspectDevice() {
  if (device) device->Release();
  if (direct3D) direct3D->Release();
  if (window) DestroyWindow(window);
}

bool InspectDevice::create(std::string* error) {
  // A tool has nothing to show: headless unless asked otherwise.
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (!driver || !*driver) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.lpszClassName = "TOLVANNEINSPECT";
  RegisterClassA(&windowClass);
  window = CreateWindowExA(0, "TOLVANNEINSPECT", "tolvanne-inspect", WS_POPUP, 0, 0, 64, 64,
                           nullptr, nullptr, nullptr, nullptr);
  if (!window) {
    *error = "cannot create a window";
    return false;
  }
  direct3D = Direct3DCreate9(D3D_SDK_VERSION);
  if (!direct3D) {
    *error = "cannot create the Direct3D object";
    return false;
  }
  D3DDISPLAYMODE mode = {};
  direct3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
  D3DPRESENT_PARAMETERS params = {};
  params.BackBufferWidth = 64;
  params.BackBufferHeight = 64;
  params.BackBufferFormat = mode.Format;
  params.BackBufferCount = 1;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.hDeviceWindow = window;
  params.Windowed = TRUE;
  params.EnableAutoDepthStencil = TRUE;
  params.AutoDepthStencilFormat = D3DFMT_D16;
  params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  if (direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                             D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device) != D3D_OK) {
    // Cleared so the destructor never releases a pointer that CreateDevice did not fill.
    device = nullptr;
    *error = "cannot create the graphics device";
    return false;
  }
  return true;
}
