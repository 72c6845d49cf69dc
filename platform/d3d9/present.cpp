// Present: the test controls (the frame count that drives the virtual clock and Esc,
// captures), then the backend shows the frame.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/d3d9/device.h"
#include "platform/d3d9/refusal.h"
#include "platform/win32/test_controls.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace tolvanne::d3d9 {
namespace {

// Writes the picture (RGBA rows, top first) as an RGB PNG file; false, with the reason,
// when it cannot.
bool writePicturePng(const std::vector<std::uint8_t>& rgba, int width, int height,
                     const std::string& path, std::string* error) {
  // Alpha is dropped, leaving three bytes per pixel: a 2x1 picture's 8 RGBA bytes become 6 RGB
  // bytes.
  std::vector<std::uint8_t> rgb(rgba.size() / 4 * 3);
  for (std::size_t i = 0, j = 0; i < rgba.size(); i += 4, j += 3) {
    rgb[j] = rgba[i];
    rgb[j + 1] = rgba[i + 1];
    rgb[j + 2] = rgba[i + 2];
  }
  std::vector<std::uint8_t> png;
  // stb hands over the encoded PNG in pieces, and each is appended to png, which the callback
  // reaches through its context pointer.
  auto append = [](void* context, void* data, int size) {
    auto* bytes = static_cast<std::uint8_t*>(data);
    static_cast<std::vector<std::uint8_t>*>(context)->insert(
        static_cast<std::vector<std::uint8_t>*>(context)->end(), bytes, bytes + size);
  };
  if (!stbi_write_png_to_func(append, &png, width, height, 3, rgb.data(), width * 3)) {
    if (error) *error = "cannot encode " + path;
    return false;
  }
  // A folder that cannot be made shows in the open's own error below.
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // errno is read at once, before later calls can change it. failure keeps the first error, so a
  // failing close never hides a failed write.
  int failure = file ? 0 : errno;
  if (file) {
    if (std::fwrite(png.data(), 1, png.size(), file) != png.size()) failure = errno;
    if (std::fclose(file) != 0 && failure == 0) failure = errno;
  }
  if (failure != 0) {
    if (error) *error = "cannot write " + path + ": " + std::strerror(failure);
    return false;
  }
  return true;
}

}  // namespace

HRESULT Device::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow,
                        const void* dirtyRegion) {
  if (sourceRect || destRect || dirtyRegion) {
    return refuse("Present", "source and destination rectangles and dirty regions are not offered");
  }
  // A null window means the device's own window.
  if (destWindow && destWindow != params_.hDeviceWindow) {
    return refuse("Present", "presenting into another window is not offered");
  }
  // Counted before capture and presentation, so the frame number names the capture file: frame 42
  // gives frame-000042.png.
  std::int64_t frame = win32::notePresent();
  std::string error;
  if (win32::shouldCaptureFrame(frame)) {
    const std::string& folder = win32::testControls().captureDir;
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(frame));
    std::vector<std::uint8_t> rgba;
    if (folder.empty()) {
      reportOnce("Present", "frames to capture are listed but TOLVANNE_CAPTURE names no folder");
    } else if (!backend_.ops->readPicture(backend_.device, &rgba, &error) ||
               !writePicturePng(rgba, render_.targetWidth, render_.targetHeight,
                                folder + "/" + name, &error)) {
      // Capture failures are reported once per distinct message and do not stop the backend from
      // showing the frame.
      reportOnce("Present", error);
    }
  }
  if (!backend_.ops->present(backend_.device, &error)) reportOnce("Present", error);
  // D3D_OK is returned even when the backend could not show the frame; that failure reaches only
  // standard error.
  return D3D_OK;
}

}  // namespace tolvanne::d3d9
