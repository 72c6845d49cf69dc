// The GDI the start picture needs: memory DCs, bitmaps selected into them, and a
// copy into a window, which the dialog backend then shows.
#include <algorithm>
#include <map>
#include <set>

#include "platform/win32/gdi_objects.h"

namespace tolvanne::win32 {
namespace {

// Every DC handed out, window or memory; contextOf refuses any handle not in this set.
std::set<DeviceContext*>& contexts() {
  static std::set<DeviceContext*> live;
  return live;
}

// One picture per window, replaced by each copy into it.
std::map<Window*, WindowPicture>& pictures() {
  static std::map<Window*, WindowPicture> all;
  return all;
}

// An HDC is its DeviceContext's address; the set lookup rejects handles already freed or never
// made here.
DeviceContext* contextOf(HDC dc) {
  auto* context = reinterpret_cast<DeviceContext*>(dc);
  return contexts().count(context) ? context : nullptr;
}

}  // namespace

std::set<Bitmap*>& liveBitmaps() {
  static std::set<Bitmap*> live;
  return live;
}

const WindowPicture* windowPicture(Window* window) {
  auto found = pictures().find(window);
  return found == pictures().end() ? nullptr : &found->second;
}

void setWindowPicture(Window* window, WindowPicture picture) {
  pictures()[window] = std::move(picture);
  pictureChanged(window);
}

}  // namespace tolvanne::win32

using namespace tolvanne::win32;

// Only DEFAULT_GUI_FONT gets a handle, the address of a static; any other index gives null.
HGDIOBJ GetStockObject(int index) {
  static int stockFont = 0;
  return index == DEFAULT_GUI_FONT ? reinterpret_cast<HGDIOBJ>(&stockFont) : nullptr;
}

HDC GetDC(HWND handle) {
  Window* window = windowFromHandle(handle);
  if (!window) return nullptr;
  // A window DC: BitBlt may copy into it, ReleaseDC frees it, and DeleteDC refuses it.
  auto* context = new DeviceContext{window, nullptr};
  contexts().insert(context);
  return reinterpret_cast<HDC>(context);
}

int ReleaseDC(HWND, HDC dc) {
  DeviceContext* context = contextOf(dc);
  if (!context || !context->window) return 0;
  contexts().erase(context);
  delete context;
  return 1;
}

HDC CreateCompatibleDC(HDC) {
  // A memory DC has no window, so it can only be a BitBlt source, and only DeleteDC frees it.
  auto* context = new DeviceContext{nullptr, nullptr};
  contexts().insert(context);
  return reinterpret_cast<HDC>(context);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  DeviceContext* context = contextOf(dc);
  auto* bitmap = reinterpret_cast<Bitmap*>(object);
  if (!context || !liveBitmaps().count(bitmap)) return nullptr;
  // A DC with nothing selected yet reports this static's address as its previous object, so
  // success always returns non-null.
  static int defaultBitmap = 0;
  HGDIOBJ previous = context->selected ? reinterpret_cast<HGDIOBJ>(context->selected)
                                       : reinterpret_cast<HGDIOBJ>(&defaultBitmap);
  context->selected = bitmap;
  return previous;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
  DeviceContext* to = contextOf(dest);
  DeviceContext* from = contextOf(source);
  if (!to || !to->window || rop != SRCCOPY) return FALSE;
  if (!from || !from->selected) return TRUE;  // nothing to copy
  const Bitmap& bitmap = *from->selected;
  WindowPicture picture;
  picture.x = x;
  picture.y = y;
  // Clipped to the bitmap from (sx, sy): a 100-wide bitmap with sx 80 and width 50 gives 20, and
  // never less than 0.
  picture.width = std::max(0, std::min(width, bitmap.width - sx));
  picture.height = std::max(0, std::min(height, bitmap.height - sy));
  if (sx < 0 || sy < 0) return FALSE;
  picture.rgba.resize(static_cast<std::size_t>(picture.width) * picture.height * 4);
  for (int row = 0; row < picture.height; ++row) {
    const std::uint8_t* line =
        bitmap.rgba.data() + (static_cast<std::size_t>(sy + row) * bitmap.width + sx) * 4;
    std::copy(line, line + static_cast<std::size_t>(picture.width) * 4,
              picture.rgba.begin() + static_cast<std::ptrdiff_t>(row) * picture.width * 4);
  }
  // Replaces the window's whole record, then pictureChanged lets a toolkit repaint.
  setWindowPicture(to->window, std::move(picture));
  return TRUE;
}

BOOL DeleteDC(HDC dc) {
  DeviceContext* context = contextOf(dc);
  if (!context || context->window) return FALSE;
  contexts().erase(context);
  delete context;
  return TRUE;
}

BOOL DeleteObject(HGDIOBJ object) {
  auto* bitmap = reinterpret_cast<Bitmap*>(object);
  // Only pointers still in liveBitmaps are freed, so a second delete or an unknown handle returns
  // FALSE.
  if (!liveBitmaps().erase(bitmap)) return FALSE;
  delete bitmap;
  return TRUE;
}
