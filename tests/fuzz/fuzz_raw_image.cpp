// Feeds the input to loadRawImage on the real device (headless), delivered in uneven
// pieces. Level 0's CPU copy is an exact-size block, so a row written past it shows.
// Every header reaches the loader: it makes a texture only for rows the input holds.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "io/texture_loader.h"
#include "platform/d3d9/d3d9.h"
#include "platform/win32/win32.h"

namespace {

// The one device, created in LLVMFuzzerInitialize and shared by every run, so that each input pays
// only for the load itself.
IDirect3DDevice9* gDevice = nullptr;

// A cursor over the fuzz input: position starts at 0, only grows, and never passes size.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t position;
};

std::uint32_t readInput(void* destination, std::uint32_t size, std::uint32_t count, void* user) {
  auto* input = static_cast<Input*>(user);
  std::size_t wanted = std::size_t{size} * count;
  std::size_t left = input->size - input->position;
  std::size_t length = wanted < left ? wanted : left;
  // Caps each delivery at 1 + size / 3 bytes, so the loader gets its data in pieces. With a
  // 30-byte input, no call yields more than 11 bytes, and a 12-byte read needs two calls.
  if (length > 1 + input->size / 3) length = 1 + input->size / 3;
  if (length > 0) std::memcpy(destination, input->data + input->position, length);
  input->position += length;
  // The count is in whole elements of the requested size, although position has moved by every
  // copied byte. With size 4 and 11 bytes copied, the call returns 2.
  return static_cast<std::uint32_t>(length / size);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.lpszClassName = "FUZZWINDOW";
  RegisterClassA(&windowClass);
  HWND window = CreateWindowExA(0, "FUZZWINDOW", "fuzz", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                                nullptr, nullptr);
  // Direct3D is created only when the window exists, so either failure ends in the abort below.
  IDirect3D9* direct3D = window ? Direct3DCreate9(D3D_SDK_VERSION) : nullptr;
  if (!direct3D) std::abort();
  D3DDISPLAYMODE mode = {};
  // The back buffer takes the adapter's current display format, so device creation does not depend
  // on one fixed format.
  direct3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
  D3DPRESENT_PARAMETERS params = {};
  params.BackBufferWidth = 64;
  params.BackBufferHeight = 64;
  params.BackBufferFormat = mode.Format;
  params.BackBufferCount = 1;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.hDeviceWindow = window;
  params.Windowed = TRUE;
  params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  // Without a device no input can run, so a failure here aborts the fuzzer at once.
  if (direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                             D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &gDevice) != D3D_OK) {
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input = {data, size, 0};
  // A non-null sentinel, so that a loader which fails without clearing the pointer is caught by
  // the check below.
  IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(0x1);
  RawImageStatus status;
  int result = loadRawImage(gDevice, &texture, readInput, &input, size, &status);
  // Success must come with a texture, and failure without one.
  if ((result == 0) != (texture != nullptr)) std::abort();
  if (result != 0 && status.message[0] == 0) std::abort();  // a refusal always says why
  if (texture) {
    D3DSURFACE_DESC desc = {};
    texture->GetLevelDesc(0, &desc);
    // Level 0 must be a square power of two. The expression x & (x - 1) clears the lowest set bit:
    // 512 & 511 is 0, but 384 & 383 is 256.
    if (desc.Width != desc.Height || (desc.Width & (desc.Width - 1)) != 0) std::abort();
    texture->Release();
  }
  return 0;
}
