// GDI objects of the layer: bitmaps decoded from resources, device contexts, and the
// record of the last picture copied into a window.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "platform/win32/win32.h"
#include "platform/win32/window_registry.h"

namespace tolvanne::win32 {

struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // top row first
};

struct DeviceContext {
  Window* window = nullptr;  // a window's DC, or null for a memory DC
  Bitmap* selected = nullptr;
};

// Bitmaps that DeleteObject may free.
std::set<Bitmap*>& liveBitmaps();

// Decodes an image resource (BMP, PNG, ...) of the module; null when missing or bad.
Bitmap* decodeImageResource(HINSTANCE instance, LPCSTR name, LPCSTR type);

// What BitBlt last copied into a window: the dialog backend shows it.
struct WindowPicture {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};
const WindowPicture* windowPicture(Window* window);
void setWindowPicture(Window* window, WindowPicture picture);

// Called when a window's picture changed, so that a toolkit can repaint it.
void pictureChanged(Window* window);

}  // namespace tolvanne::win32
