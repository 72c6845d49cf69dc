// A real device on a real window, made as the system makes its own: an 800x600
// WS_POPUP | WS_VISIBLE window, and a windowed device on it with a back buffer of the
// window's client size and a D16 depth buffer. Headless under SDL_VIDEODRIVER=offscreen.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/d3d9/d3d9.h"

namespace tolvanne::test {

struct HeadlessDeviceOptions {
  D3DMULTISAMPLE_TYPE multiSample = D3DMULTISAMPLE_NONE;
  BOOL depthBuffer = TRUE;
};

class HeadlessDevice {
 public:
  // Null, with the reason in *error, when the window or the device cannot be made.
  static std::unique_ptr<HeadlessDevice> create(const HeadlessDeviceOptions& options,
                                                std::string* error);
  // Releases the device and the Direct3D object, then destroys the window.
  ~HeadlessDevice();
  HeadlessDevice(const HeadlessDevice&) = delete;
  HeadlessDevice& operator=(const HeadlessDevice&) = delete;

  HWND window() const { return window_; }
  IDirect3D9* direct3D() const { return direct3D_; }
  IDirect3DDevice9* device() const { return device_; }

  // The window alone, for tests that make devices of their own.
  static HWND createWindow(std::string* error);

 private:
  HeadlessDevice() = default;

  HWND window_ = nullptr;
  IDirect3D9* direct3D_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
};

// Fixture: one HeadlessDevice for the suite, made before its first test.
class HeadlessDeviceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  // Fails the test when the suite has no device.
  void SetUp() override;

  static IDirect3DDevice9* device() { return shared()->device(); }
  static IDirect3D9* direct3D() { return shared()->direct3D(); }
  static HWND window() { return shared()->window(); }

 private:
  static HeadlessDevice* shared();
};

}  // namespace tolvanne::test
