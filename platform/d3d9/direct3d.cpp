// The Direct3D object: the display mode, the multisample counts the GL driver offers,
// and device creation on a window of the layer.
#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/d3d9/device.h"
#include "platform/d3d9/ref_counted.h"
#include "platform/d3d9/refusal.h"
#include "platform/win32/test_controls.h"
#include "platform/win32/window_sdl.h"

namespace tolvanne::d3d9 {
namespace {

void requestCoreContext() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
}

std::vector<int> countsOf(GLenum format) {
  GLint number = 0;
  glGetInternalformativ(GL_RENDERBUFFER, format, GL_NUM_SAMPLE_COUNTS, 1, &number);
  std::vector<GLint> counts(static_cast<std::size_t>(std::max(number, 0)));
  if (number > 0) glGetInternalformativ(GL_RENDERBUFFER, format, GL_SAMPLES, number, counts.data());
  return {counts.begin(), counts.end()};
}

// Sample counts above 1 that both the colour and the depth renderbuffer of a back
// buffer can have, asked of the current context.
std::vector<int> queryCounts() {
  std::vector<int> result;
  if (epoxy_gl_version() >= 42 || epoxy_has_gl_extension("GL_ARB_internalformat_query")) {
    std::vector<int> colour = countsOf(GL_RGBA8);
    std::vector<int> depth = countsOf(GL_DEPTH_COMPONENT16);
    for (int count : colour) {
      if (count > 1 && std::find(depth.begin(), depth.end(), count) != depth.end()) {
        result.push_back(count);
      }
    }
  } else {
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    for (int count = 2; count <= most; count *= 2) result.push_back(count);
  }
  return result;
}

// Asked once: of the current context, or of a hidden window's context made for it.
const std::vector<int>& supportedSampleCounts() {
  static bool asked = false;
  static std::vector<int> counts;
  if (asked) return counts;
  if (SDL_GL_GetCurrentContext()) {
    counts = queryCounts();
    asked = true;
    return counts;
  }
  if (!win32::ensureVideo()) return counts;
  requestCoreContext();
  SDL_Window* window = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
  if (context) {
    counts = queryCounts();
    asked = true;
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(context);
  } else {
    reportOnce("CheckDeviceMultiSampleType",
               std::string("no GL context to ask for sample counts: ") + SDL_GetError());
  }
  if (window) SDL_DestroyWindow(window);
  return counts;
}

bool knownDisplayFormat(D3DFORMAT format) {
  return format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_R5G6B5;
}

class Direct3D final : public RefCounted<IDirect3D9> {
 public:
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
    if (adapter != D3DADAPTER_DEFAULT || samples > 16) {
      return refuse("CheckDeviceMultiSampleType",
                    "adapter " + std::to_string(adapter) + ", type " + std::to_string(samples));
    }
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
    DWORD processing =
        behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING);
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_HARDWARE_VERTEXPROCESSING) {
      return refuse(kCall, "exactly one kind of vertex processing must be asked for");
    }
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
    if (params->MultiSampleType == 1 || params->MultiSampleQuality != 0 ||
        !supports(type, D3DFMT_X8R8G8B8, params->MultiSampleType)) {
      return refuse(kCall, "multisample type " + std::to_string(params->MultiSampleType) +
                               " quality " + std::to_string(params->MultiSampleQuality) +
                               " is not available");
    }

    requestCoreContext();
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
      reportOnce(kCall, std::string("no GL 3.3 core context: ") + SDL_GetError());
      return D3DERR_NOTAVAILABLE;
    }
    if (epoxy_gl_version() < 33) {
      reportOnce(kCall, "the GL context is older than 3.3");
      SDL_GL_DeleteContext(context);
      return D3DERR_NOTAVAILABLE;
    }
    // Immediate presentation. Some drivers cannot change it (GLX under Xvfb): no error.
    SDL_GL_SetSwapInterval(0);

    D3DPRESENT_PARAMETERS adopted = *params;
    adopted.hDeviceWindow = windowHandle;
    if (adopted.BackBufferFormat == D3DFMT_UNKNOWN) adopted.BackBufferFormat = D3DFMT_X8R8G8B8;
    adopted.BackBufferCount = 1;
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
    Device* created = Device::create(this, window, context, adopted, &error);
    if (!created) {
      reportOnce(kCall, error);
      return D3DERR_NOTAVAILABLE;
    }
    *params = adopted;
    *device = created;
    return D3D_OK;
  }

 private:
  bool supports(D3DDEVTYPE type, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples) {
    if (type != D3DDEVTYPE_HAL || !knownDisplayFormat(format)) return false;
    if (samples == D3DMULTISAMPLE_NONE) return true;
    int limit = win32::testControls().multisampleMax;
    if (limit >= 0 && static_cast<int>(samples) > limit) return false;
    const std::vector<int>& counts = supportedSampleCounts();
    return std::find(counts.begin(), counts.end(), static_cast<int>(samples)) != counts.end();
  }
};

}  // namespace
}  // namespace tolvanne::d3d9

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION) {
    tolvanne::d3d9::reportOnce("Direct3DCreate9", "SDK version " + std::to_string(sdkVersion));
    return nullptr;
  }
  if (!tolvanne::win32::ensureVideo()) return nullptr;
  return new tolvanne::d3d9::Direct3D();
}
