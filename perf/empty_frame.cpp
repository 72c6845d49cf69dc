// Frames per second and GL calls per frame of an empty frame (Clear, BeginScene,
// EndScene, Present) on a real device, headless unless SDL_VIDEODRIVER says otherwise.
//
//   tolvanne-perf-empty-frame [--seconds S] [--samples N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/device_queries.h"
#include "platform/win32/win32.h"

namespace {

// Every message goes to the default handler; the window only has to exist.
LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

void drawEmptyFrame(IDirect3DDevice9* device) {
  // Clears colour to black and depth to 1.0, so every frame does the same fixed work.
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000000, 1.0f, 0);
  device->BeginScene();
  device->EndScene();
  device->Present(nullptr, nullptr, nullptr, nullptr);
}

// Pending window messages are drained before each frame.
void pumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3.0;
  DWORD samples = D3DMULTISAMPLE_NONE;
  // Arguments are taken in pairs. A lone trailing argument is ignored, and an unknown option ends
  // the program with status 2.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) {
      seconds = std::atof(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--samples") == 0) {
      samples = static_cast<DWORD>(std::atoi(argv[i + 1]));
    } else {
      std::fprintf(stderr, "usage: %s [--seconds S] [--samples N]\n", argv[0]);
      return 2;
    }
  }
  // The final 0 keeps any SDL_VIDEODRIVER the caller already set.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);

  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = windowProc;
  windowClass.lpszClassName = "MAINWNDOW";
  RegisterClassA(&windowClass);
  // The class name must match the one registered above.
  HWND window = CreateWindowExA(0, "MAINWNDOW", "empty frame", WS_POPUP | WS_VISIBLE, 0, 0, 800,
                                600, nullptr, nullptr, nullptr, nullptr);
  // Direct3D is created only when a window exists.
  IDirect3D9* direct3D = window ? Direct3DCreate9(D3D_SDK_VERSION) : nullptr;
  if (!direct3D) {
    std::fprintf(stderr, "no window or no Direct3D object\n");
    return 1;
  }
  D3DDISPLAYMODE mode = {};
  direct3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
  D3DPRESENT_PARAMETERS params = {};
  // The back buffer takes the adapter's current format; its width and height are left at 0.
  params.BackBufferFormat = mode.Format;
  params.BackBufferCount = 1;
  params.MultiSampleType = samples;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.hDeviceWindow = window;
  params.Windowed = TRUE;
  params.EnableAutoDepthStencil = TRUE;
  params.AutoDepthStencilFormat = D3DFMT_D16;
  // Immediate presentation keeps Present from waiting for the display, so the frame rate is not
  // capped at the refresh rate.
  params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  IDirect3DDevice9* device = nullptr;
  if (direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                             D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device) != D3D_OK) {
    std::fprintf(stderr, "CreateDevice failed\n");
    direct3D->Release();
    return 1;
  }

  // Sixty untimed frames come first, so start-up costs stay out of the measurement.
  for (int i = 0; i < 60; ++i) {
    pumpMessages();
    drawEmptyFrame(device);
  }
  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  auto end = start + std::chrono::duration<double>(seconds);
  long long frames = 0;
  Clock::time_point now = start;
  // The clock is read after each frame, so the elapsed time covers every counted frame, the last
  // one included.
  while (now < end) {
    pumpMessages();
    drawEmptyFrame(device);
    ++frames;
    now = Clock::now();
  }
  double elapsed = std::chrono::duration<double>(now - start).count();
  std::printf("empty frame, %ux%u, %u samples: frames per second: %.1f\n", params.BackBufferWidth,
              params.BackBufferHeight,
              static_cast<unsigned>(tolvanne::d3d9::backBufferSamples(device)),
              static_cast<double>(frames) / elapsed);
  std::printf("empty frame, %ux%u, %u samples: GL calls per frame: %llu\n", params.BackBufferWidth,
              params.BackBufferHeight,
              static_cast<unsigned>(tolvanne::d3d9::backBufferSamples(device)),
              static_cast<unsigned long long>(tolvanne::d3d9::apiCallCounts(device).lastFrame));

  // The device is released before the Direct3D object that created it, and the window goes last.
  device->Release();
  direct3D->Release();
  DestroyWindow(window);
  return 0;
}
