// Reads the input as a scene file from memory on a headless device, then evaluates
// every motion across the timeline and releases the scene. A loaded scene must also
// pass validateScene, since the frame follows its indices.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "platform/d3d9/d3d9.h"
#include "platform/win32/win32.h"
#include "scene/motion_evaluation.h"
#include "scene/scene_loader.h"
#include "tools/scene_writer/memory_stream.h"

namespace {

IDirect3DDevice9* createDevice() {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.lpszClassName = "FUZZSCENE";
  RegisterClassA(&windowClass);
  HWND window = CreateWindowExA(0, "FUZZSCENE", "fuzz", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                                nullptr, nullptr);
  IDirect3D9* direct3D = window ? Direct3DCreate9(D3D_SDK_VERSION) : nullptr;
  if (direct3D == nullptr) std::abort();
  D3DPRESENT_PARAMETERS params = {};
  params.BackBufferWidth = 64;
  params.BackBufferHeight = 64;
  params.BackBufferFormat = D3DFMT_X8R8G8B8;
  params.BackBufferCount = 1;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.hDeviceWindow = window;
  params.Windowed = TRUE;
  params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  IDirect3DDevice9* device = nullptr;
  if (direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                             D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device) != D3D_OK) {
    std::abort();
  }
  return device;  // kept for the whole run
}

IDirect3DDevice9* device = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  device = createDevice();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryStream stream;
  stream.data = data;
  stream.size = size;
  StreamReader reader;
  reader.attach(MemoryStreamCallbacks, &stream);
  if (reader.allocateBuffer() != 0) std::abort();
  SceneData scene;
  SceneReadStatus status;
  if (readScene(&reader, device, &scene, &status) == 0) {
    if (validateScene(&scene) != 0) std::abort();
    for (std::int32_t t : {-40000, -1, 0, 1, 777, 16750, 33499, 33500, 2000000000}) {
      evaluateMotions(t, &scene);
    }
  } else if (status.fault == SceneFault::kNone || status.message[0] == 0) {
    std::abort();  // a refusal always says why
  }
  releaseScene(&scene);
  releaseScene(&scene);
  return 0;
}
