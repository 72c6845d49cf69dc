/*
 * Builds a Direct3D 9 HAL device on an 800x600 popup window for tests that draw without a real
 * display. HeadlessDeviceTest creates one device per suite in SetUpTestSuite and keeps it in a
 * function-local static. Each test's SetUp fails with the stored creation error when there is no
 * device, and TearDownTestSuite destroys it. The destructor releases the device, then Direct3D,
 * then the window.
 */
#include "tests/support/headless_device.h"

#include "platform/win32/win32.h"

namespace tolvanne::test {
namespace {

constexpr const char* kWindowClass = "TOLVANNETESTWINDOW";

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

std::unique_ptr<HeadlessDevice>& suiteDevice() {
  static std::unique_ptr<HeadlessDevice> device;
  return device;
}

std::string& suiteError() {
  static std::string error;
  return error;
}

}  // namespace

HWND HeadlessDevice::createWindow(std::string* error) {
  // Set only when registration succeeds, so a failed registration is retried on the next call.
  static bool registered = false;
  if (!registered) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = windowProc;
    windowClass.lpszClassName = kWindowClass;
    registered = RegisterClassA(&windowClass) != 0;
    if (!registered) {
      *error = "RegisterClassA failed";
      return nullptr;
    }
  }
  HWND window = CreateWindowExA(0, kWindowClass, "test", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600,
                                nullptr, nullptr, nullptr, nullptr);
  if (!window) *error = "CreateWindowExA failed (is SDL_VIDEODRIVER=offscreen set?)";
  return window;
}

std::unique_ptr<HeadlessDevice> HeadlessDevice::create(const HeadlessDeviceOptions& options,
                                                       std::string* error) {
  // On any early return, `made` is destroyed, which releases whatever was created so far.
  std::unique_ptr<HeadlessDevice> made(new HeadlessDevice);
  made->window_ = createWindow(error);
  if (!made->window_) return nullptr;
  made->direct3D_ = Direct3DCreate9(D3D_SDK_VERSION);
  if (!made->direct3D_) {
    *error = "Direct3DCreate9 failed";
    return nullptr;
  }
  D3DDISPLAYMODE mode = {};
  // The back buffer takes the adapter's current display format, in windowed mode with one buffer
  // and no vsync wait.
  made->direct3D_->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
  D3DPRESENT_PARAMETERS params = {};
  params.BackBufferFormat = mode.Format;
  params.BackBufferCount = 1;
  params.MultiSampleType = options.multiSample;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.hDeviceWindow = made->window_;
  params.Windowed = TRUE;
  params.EnableAutoDepthStencil = options.depthBuffer;
  params.AutoDepthStencilFormat = D3DFMT_D16;
  params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  HRESULT result =
      made->direct3D_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, made->window_,
                                    D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &made->device_);
  if (result != D3D_OK) {
    *error = "CreateDevice failed: " + std::to_string(result);
    return nullptr;
  }
  return made;
}

HeadlessDevice::~HeadlessDevice() {
  if (device_) device_->Release();
  if (direct3D_) direct3D_->Release();
  if (window_) DestroyWindow(window_);
}

void HeadlessDeviceTest::SetUpTestSuite() {
  // A device left by an earlier suite is reused rather than created again.
  if (suiteDevice()) return;
  suiteDevice() = HeadlessDevice::create({}, &suiteError());
}

void HeadlessDeviceTest::TearDownTestSuite() { suiteDevice().reset(); }

void HeadlessDeviceTest::SetUp() {
  if (!suiteDevice()) GTEST_FAIL() << "no headless device: " << suiteError();
}

HeadlessDevice* HeadlessDeviceTest::shared() { return suiteDevice().get(); }

}  // namespace tolvanne::test
