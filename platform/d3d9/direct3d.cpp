// The Direct3D object: the display mode, the multisample counts the device's API offers,
// and device creation on a window of the layer. The object makes devices of the graphics
// API chosen when it was made (TOLVANNE_API).
#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/d3d9/backend.h"
#include "platform/d3d9/device.h"
#include "platform/d3d9/ref_counted.h"
#include "platform/d3d9/refusal.h"
#include "platform/win32/graphics_api.h"
#include "platform/win32/test_controls.h"
#include "platform/win32/window_sdl.h"

namespace tolvanne::d3d9 {
namespace {

// The only formats accepted, both for back buffers and for multisample checks.
bool knownDisplayFormat(D3DFORMAT format) {
  return format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_R5G6B5;
}

class Direct3D final : public RefCounted<IDirect3D9> {
 public:
  explicit Direct3D(win32::GraphicsApi api) : api_(api) {}

  // Only the default adapter is served, and display 0's desktop mode is reported. The format is
  // always X8R8G8B8, whatever SDL's own mode format is.
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
    if (adapter != D3DADAPTER_DEFAULT || !mode) {
      return refuse("GetAdapterDisplayMode",
                    "adapter " + std::to_string(adapter) + " or no output");
    }
    SDL_DisplayMode current;
    if (!win32::ensureVideo() || SDL_GetDesktopDisplayMode(0, &current) != 0) {
      reportOnce("GetAdapterDisplayMode", std::string("no display mode: ") + SDL_GetError());
      return D3DERR_NOTAVAILABLE;
    }
    mode->Width = static_cast<UINT>(current.w);
    mode->Height = static_cast<UINT>(current.h);
    mode->RefreshRate = static_cast<UINT>(current.refresh_rate);
    mode->Format = D3DFMT_X8R8G8B8;
    return D3D_OK;
  }

  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL,
                                     D3DMULTISAMPLE_TYPE samples, DWORD* qualityLevels) override {
    // Types above 16 are refused outright, not just reported as unavailable.
    if (adapter != D3DADAPTER_DEFAULT || samples > 16) {
      return refuse("CheckDeviceMultiSampleType",
                    "adapter " + std::to_string(adapter) + ", type " + std::to_string(samples));
    }
    // Zeroed first so that an unavailable type reports no quality levels. A supported type reports
    // exactly one, so quality 0 is the only valid one, which CreateDevice also demands.
    if (qualityLevels) *qualityLevels = 0;
    HRESULT result = supports(type, format, samples) ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (result == D3D_OK && qualityLevels) *qualityLevels = 1;
    return result;
  }

  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                       D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override {
    static const char* kCall = "CreateDevice";
    if (!device || !params) return refuse(kCall, "no presentation parameters or output");
    *device = nullptr;
    if (adapter != D3DADAPTER_DEFAULT) return refuse(kCall, "adapter " + std::to_string(adapter));
    if (type != D3DDEVTYPE_HAL) {
      reportOnce(kCall, "only the HAL device type is offered");
      return D3DERR_NOTAVAILABLE;
    }
    // Only the software and hardware bits are looked at. Both set, or neither (mixed processing
    // alone), gives neither value and is refused.
    DWORD processing =
        behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING);
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_HARDWARE_VERTEXPROCESSING) {
      return refuse(kCall, "exactly one kind of vertex processing must be asked for");
    }
    // The presentation parameters' window takes precedence over the focus window, and it must map
    // to one of the layer's SDL windows.
    HWND windowHandle = params->hDeviceWindow ? params->hDeviceWindow : focusWindow;
    SDL_Window* window = windowHandle ? win32::sdlWindowOf(windowHandle) : nullptr;
    if (!window) return refuse(kCall, "no window (or not one of the layer's windows)");
    if (!params->Windowed) return refuse(kCall, "only windowed devices are offered");
    if (params->BackBufferFormat != D3DFMT_UNKNOWN &&
        !knownDisplayFormat(params->BackBufferFormat)) {
      return refuse(kCall, "back-buffer format " + std::to_string(params->BackBufferFormat));
    }
    if (params->BackBufferCount > 1) return refuse(kCall, "one back buffer is offered");
    if (params->EnableAutoDepthStencil && params->AutoDepthStencilFormat != D3DFMT_D16) {
      return refuse(kCall, "the depth format must be D3DFMT_D16");
    }
    // Type 1 (non-maskable) and any nonzero quality are refused. The sample count is checked
    // against X8R8G8B8, since supports only asks that the format be known.
    if (params->MultiSampleType == 1 || params->MultiSampleQuality != 0 ||
        !supports(type, D3DFMT_X8R8G8B8, params->MultiSampleType)) {
      return refuse(kCall, "multisample type " + std::to_string(params->MultiSampleType) +
                               " quality " + std::to_string(params->MultiSampleQuality) +
                               " is not available");
    }

    // The checks are done, so the changes go into a copy. The caller's parameters are overwritten
    // only when the device is made.
    D3DPRESENT_PARAMETERS adopted = *params;
    adopted.hDeviceWindow = windowHandle;
    if (adopted.BackBufferFormat == D3DFMT_UNKNOWN) adopted.BackBufferFormat = D3DFMT_X8R8G8B8;
    adopted.BackBufferCount = 1;
    // Each zero side is filled on its own: width 800 with height 0 keeps 800 and takes only the
    // height from the client rectangle.
    if (adopted.BackBufferWidth == 0 || adopted.BackBufferHeight == 0) {
      // The window's client size as the system knows it. The window may show more pixels
      // (full screen on Wayland covers the output): Present scales the picture to them.
      RECT client = {};
      GetClientRect(windowHandle, &client);
      if (adopted.BackBufferWidth == 0) adopted.BackBufferWidth = static_cast<UINT>(client.right);
      if (adopted.BackBufferHeight == 0) {
        adopted.BackBufferHeight = static_cast<UINT>(client.bottom);
      }
    }
    std::string error;
    Device* created = Device::create(this, api_, window, adopted, &error);
    // An empty error means the failure was already reported, so nothing more is logged.
    if (!created) {
      // An API that cannot be reached at all has said so already, in one line.
      if (!error.empty()) reportOnce(kCall, error);
      return D3DERR_NOTAVAILABLE;
    }
    *params = adopted;
    *device = created;
    return D3D_OK;
  }

 private:
  // No multisampling always passes for HAL with a known format. Otherwise the test control caps
  // the count (negative means no cap; a cap of 4 refuses 8), and then the count must be one the
  // chosen API lists.
  bool supports(D3DDEVTYPE type, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples) {
    if (type != D3DDEVTYPE_HAL || !knownDisplayFormat(format)) return false;
    if (samples == D3DMULTISAMPLE_NONE) return true;
    int limit = win32::testControls().multisampleMax;
    if (limit >= 0 && static_cast<int>(samples) > limit) return false;
    const std::vector<int>& counts =
        api_ == win32::GraphicsApi::kVulkan ? vulkanSampleCounts() : glSampleCounts();
    return std::find(counts.begin(), counts.end(), static_cast<int>(samples)) != counts.end();
  }

  win32::GraphicsApi api_;
};

}  // namespace
}  // namespace tolvanne::d3d9

// The SDK version must match exactly. The API defaults to OpenGL unless graphicsApi picks another,
// and null is returned when graphicsApi fails or video cannot start.
IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION) {
    tolvanne::d3d9::reportOnce("Direct3DCreate9", "SDK version " + std::to_string(sdkVersion));
    return nullptr;
  }
  tolvanne::win32::GraphicsApi api = tolvanne::win32::GraphicsApi::kOpenGl;
  if (!tolvanne::win32::graphicsApi(&api) || !tolvanne::win32::ensureVideo()) return nullptr;
  return new tolvanne::d3d9::Direct3D(api);
}
