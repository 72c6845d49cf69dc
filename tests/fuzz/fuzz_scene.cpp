// Reads the input as a scene file from memory on a headless device, then evaluates
// every motion across the timeline and releases the scene. A loaded scene must also
// pass validateScene, since the frame follows its indices.
//
// What an input may cost beyond the loader's own work is capped, so that the fuzzer
// keeps its pace (a few bytes can declare 65 535 motions, or a texture of 4096 x 4096):
// a scene of more than kMaxEvaluatedMotions motions is read and validated but not
// evaluated (evaluation runs the same code at any count), and an input that declares a
// texture side above kMaxFuzzedTextureSide is passed over, as the loader's tests cover
// large textures and the side limit. Sides the loader refuses still reach it.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "platform/d3d9/d3d9.h"
#include "platform/win32/win32.h"
#include "scene/motion_evaluation.h"
#include "scene/scene_format.h"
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

constexpr std::uint32_t kMaxEvaluatedMotions = 256;
constexpr std::int32_t kMaxFuzzedTextureSide = 256;

std::int32_t wordAt(const std::uint8_t* bytes) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
      static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
}

// Whether a texture SIZE chunk anywhere in the input declares an accepted side above
// the cap.
bool declaresALargeTexture(const std::uint8_t* data, std::size_t size) {
  auto large = [](std::int32_t side) {
    return side > kMaxFuzzedTextureSide && side <= kMaxTextureEdge;
  };
  for (std::size_t at = 0; at + 16 <= size; ++at) {
    if (static_cast<std::uint32_t>(wordAt(data + at)) == kTagSize && wordAt(data + at + 4) == 8 &&
        (large(wordAt(data + at + 8)) || large(wordAt(data + at + 12)))) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  device = createDevice();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (declaresALargeTexture(data, size)) return -1;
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
    if (scene.motionCount <= kMaxEvaluatedMotions) {
      for (std::int32_t t : {-40000, -1, 0, 1, 777, 16750, 33499, 33500, 2000000000}) {
        evaluateMotions(t, &scene);
      }
    }
  } else if (status.fault == SceneFault::kNone || status.message[0] == 0) {
    std::abort();  // a refusal always says why
  }
  releaseScene(&scene);
  releaseScene(&scene);
  return 0;
}
