// Windows over SDL2: classes, creation, styles, rectangles and frame metrics.
#include "platform/win32/window_sdl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/win32/display_server.h"
#include "platform/win32/display_state.h"
#include "platform/win32/window_registry.h"

namespace tolvanne::win32 {
namespace {

// The layer's own frame metrics; client = outer less these.
constexpr int kEdge = 2;
// Along with kEdge, these numbers are what GetSystemMetrics reports. A captioned window's frame is
// 3, 22, 3, 3, so a 640x480 outer size leaves a 634x455 client.
constexpr int kDialogFrame = 3;
constexpr int kCaption = 19;

// Keyed by the upper-cased name, so registering and looking up a class ignore case.
std::map<std::string, WindowClass>& classes() {
  static std::map<std::string, WindowClass> registered;
  return registered;
}

// Owns every record for the life of the process. Records are never erased, only flagged destroyed,
// so a handle is never reused. Because each record sits behind a unique_ptr, its address stays put
// when the vector grows.
std::vector<std::unique_ptr<Window>>& windows() {
  static std::vector<std::unique_ptr<Window>> all;
  return all;
}

// A null string gives "".
std::string upper(const char* text) {
  std::string result = text ? text : "";
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

bool hasCaption(DWORD style) { return (style & WS_CAPTION) == WS_CAPTION; }

// Applies a style to the SDL window: decorations follow the caption.
void applyStyle(Window& window) {
  // Does nothing for records without an SDL window, that is controls. WS_VISIBLE alone decides
  // whether the SDL window is shown.
  if (!window.sdl) return;
  SDL_SetWindowBordered(window.sdl, hasCaption(window.style) ? SDL_TRUE : SDL_FALSE);
  if (window.style & WS_VISIBLE) {
    SDL_ShowWindow(window.sdl);
  } else {
    SDL_HideWindow(window.sdl);
  }
}

// Moves and sizes the SDL window to the record's outer rectangle, less the frame.
void applyGeometry(Window& window) {
  // SDL positions the client area, so the frame offset is added to the outer corner. A client that
  // is empty or negative leaves the SDL size as it was.
  if (!window.sdl) return;
  RECT frame = frameOf(window.style, window.exStyle);
  int width = 0;
  int height = 0;
  clientSize(window, &width, &height);
  SDL_SetWindowPosition(window.sdl, window.outer.left + frame.left, window.outer.top + frame.top);
  if (width > 0 && height > 0) SDL_SetWindowSize(window.sdl, width, height);
  // The window is then handed to applyFullscreenMode.
  applyFullscreenMode(window);
}

void sendSize(Window& window) {
  int width = 0;
  int height = 0;
  clientSize(window, &width, &height);
  // Negative sizes are clamped to 0 and each size is cut to 16 bits. A 634x455 client sends lParam
  // 0x01C7027A.
  callWindowProc(
      &window, WM_SIZE, 0,
      MAKELPARAM(static_cast<WORD>(std::max(width, 0)), static_cast<WORD>(std::max(height, 0))));
}

}  // namespace

// Children have no frame. A caption or dialog frame gives 3 on every side, and a caption adds 19
// at the top. A client edge adds 2 more on every side, so a captioned window with a client edge
// gets 5, 24, 5, 5.
RECT frameOf(DWORD style, DWORD exStyle) {
  RECT frame = {0, 0, 0, 0};
  if (style & WS_CHILD) return frame;
  if (hasCaption(style) || (style & WS_DLGFRAME)) {
    frame = {kDialogFrame, kDialogFrame, kDialogFrame, kDialogFrame};
  }
  if (hasCaption(style)) frame.top += kCaption;
  if (exStyle & WS_EX_CLIENTEDGE) {
    frame.left += kEdge;
    frame.top += kEdge;
    frame.right += kEdge;
    frame.bottom += kEdge;
  }
  return frame;
}

// Compares addresses instead of reading through the handle, so a stray value is never read as a
// record. A destroyed window answers null.
Window* windowFromHandle(HWND handle) {
  if (!handle) return nullptr;
  for (const auto& window : windows()) {
    if (reinterpret_cast<HWND>(window.get()) == handle) {
      return window->destroyed ? nullptr : window.get();
    }
  }
  return nullptr;
}

HWND handleOf(Window* window) { return reinterpret_cast<HWND>(window); }

Window* newWindow() {
  windows().push_back(std::make_unique<Window>());
  return windows().back().get();
}

// Oldest first, because records are appended in creation order.
std::vector<Window*> topLevelWindows() {
  std::vector<Window*> result;
  for (const auto& window : windows()) {
    if (!window->destroyed && window->kind == WindowKind::TopLevel) result.push_back(window.get());
  }
  return result;
}

// The sizes can come out negative when the outer rectangle is smaller than the frame.
void clientSize(const Window& window, int* width, int* height) {
  RECT frame = frameOf(window.style, window.exStyle);
  *width = (window.outer.right - window.outer.left) - frame.left - frame.right;
  *height = (window.outer.bottom - window.outer.top) - frame.top - frame.bottom;
}

LRESULT callWindowProc(Window* window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!window) return 0;
  // Controls have no procedure, so their messages go to DefWindowProcA, which acts only on
  // WM_CLOSE.
  if (window->proc) return window->proc(handleOf(window), message, wParam, lParam);
  return DefWindowProcA(handleOf(window), message, wParam, lParam);
}

Window* windowFromSdlId(Uint32 id) {
  for (const auto& window : windows()) {
    if (!window->destroyed && window->sdl && SDL_GetWindowID(window->sdl) == id) {
      return window.get();
    }
  }
  return nullptr;
}

// Null for unknown or destroyed handles and for controls.
SDL_Window* sdlWindowOf(HWND handle) {
  Window* window = windowFromHandle(handle);
  return window ? window->sdl : nullptr;
}

Uint32 apiWindowFlag(GraphicsApi api) {
  if (api == GraphicsApi::kOpenGl) return SDL_WINDOW_OPENGL;
  // SDL's headless drivers have no Vulkan surfaces: the device then draws into images of
  // its own and shows nothing.
  const char* driver = SDL_GetCurrentVideoDriver();
  bool headless =
      driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
  // With a headless driver the window gets no API flag at all.
  return headless ? 0 : SDL_WINDOW_VULKAN;
}

// The outcome is worked out once and kept: state becomes -1 before the attempt, so any failure is
// final.
bool ensureVideo() {
  static int state = 0;  // 0 untried, 1 ready, -1 refused
  if (state != 0) return state == 1;
  state = -1;
  if (!prepareDisplayServer()) return false;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "video: cannot initialise SDL video: %s\n", SDL_GetError());
    return false;
  }
  // With no display SDL falls back to its offscreen driver by itself; a run that
  // nobody can see must be asked for.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* requested = std::getenv("SDL_VIDEODRIVER");
  bool headless =
      driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
  // A headless driver is accepted only when SDL_VIDEODRIVER names it. With the variable unset,
  // SDL's own fallback to offscreen is refused and the video subsystem is shut again.
  if (!driver || (headless && !(requested && std::strcmp(requested, driver) == 0))) {
    std::fprintf(stderr,
                 "video: no display found (set SDL_VIDEODRIVER=offscreen to run headless)\n");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  // Keep the GL library loaded for the life of the process rather than from window to
  // window: the driver is loaded once, and what it keeps stays attributable.
  if (SDL_GL_LoadLibrary(nullptr) != 0) {
    std::fprintf(stderr, "video: cannot load the OpenGL library: %s\n", SDL_GetError());
  }
  state = 1;
  return true;
}

}  // namespace tolvanne::win32

using namespace tolvanne::win32;

// Needs a class name and a procedure. A name already registered, in any case, returns 0. The atom
// is 0xC000 plus the class count, so the first class gets 0xC001. CreateWindowExA looks classes up
// by name, never by atom.
ATOM RegisterClassA(const WNDCLASSA* windowClass) {
  if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) return 0;
  std::string name = upper(windowClass->lpszClassName);
  if (classes().count(name)) return 0;
  classes()[name] = {name, windowClass->lpfnWndProc, windowClass->hIcon};
  return static_cast<ATOM>(0xC000 + classes().size());
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE, LPVOID param) {
  std::string name = upper(className);
  Window* parentWindow = windowFromHandle(parent);
  // WS_CHILD with an unknown or destroyed parent makes a top-level window, which then needs a
  // registered class.
  bool control = (style & WS_CHILD) && parentWindow;
  if (!control && !classes().count(name)) {
    std::fprintf(stderr, "CreateWindowExA: class \"%s\" is not registered\n",
                 className ? className : "");
    return nullptr;
  }
  // Controls are only BUTTON and STATIC; class names are already upper-cased.
  if (control && name != "BUTTON" && name != "STATIC") {
    std::fprintf(stderr, "CreateWindowExA: control class \"%s\" is not offered\n", className);
    return nullptr;
  }
  if (x == CW_USEDEFAULT) x = 0;
  if (y == CW_USEDEFAULT) y = 0;

  SDL_Window* sdl = nullptr;
  if (!control) {
    if (!ensureVideo()) return nullptr;
    RECT frame = frameOf(style, exStyle);
    // width and height are outer sizes, and SDL gets the client size, at least 1. A captioned
    // 640x480 at (0,0) becomes a 634x455 SDL window at (3,22).
    int clientWidth = std::max(1, width - frame.left - frame.right);
    int clientHeight = std::max(1, height - frame.top - frame.bottom);
    GraphicsApi api = GraphicsApi::kOpenGl;
    // If graphicsApi fails, no window is created.
    if (!graphicsApi(&api)) return nullptr;
    // Created hidden. applyStyle shows it only after WM_CREATE and WM_SIZE, when WS_VISIBLE is
    // set.
    Uint32 flags = apiWindowFlag(api) | SDL_WINDOW_HIDDEN;
    if (!hasCaption(style)) flags |= SDL_WINDOW_BORDERLESS;
    sdl = SDL_CreateWindow(windowName ? windowName : "", x + frame.left, y + frame.top, clientWidth,
                           clientHeight, flags);
    if (!sdl) {
      if (api == GraphicsApi::kVulkan) {
        std::fprintf(stderr, "CreateWindowExA: no Vulkan window: %s (is libvulkan1 installed?)\n",
                     SDL_GetError());
      } else {
        std::fprintf(stderr, "CreateWindowExA: %s\n", SDL_GetError());
      }
      return nullptr;
    }
  }

  // The record is made only once any SDL window exists, so a failure above leaves no record
  // behind.
  Window* window = newWindow();
  window->kind = control ? WindowKind::Control : WindowKind::TopLevel;
  window->className = name;
  window->proc = control ? nullptr : classes()[name].proc;
  window->style = style;
  window->exStyle = exStyle;
  window->outer = {x, y, x + width, y + height};
  window->text = windowName ? windowName : "";
  window->sdl = sdl;
  // The menu argument is stored as the control id, for top-level windows too.
  window->controlId = static_cast<int>(reinterpret_cast<std::intptr_t>(menu));
  window->enabled = !(style & WS_DISABLED);
  // Controls get no WM_CREATE or WM_SIZE. They join their parent's children and go to the dialog
  // backend's hook.
  if (control) {
    window->parent = parentWindow;
    parentWindow->children.push_back(window);
    controlCreated(window);
    return handleOf(window);
  }
  if (HICON icon = classes()[name].icon) setWindowIcon(window, icon);

  callWindowProc(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(param));
  // A procedure that destroys its window during WM_CREATE makes creation return null. The flagged
  // record stays in the registry.
  if (window->destroyed) return nullptr;
  sendSize(*window);
  applyStyle(*window);
  return handleOf(window);
}

BOOL DestroyWindow(HWND handle) {
  Window* window = windowFromHandle(handle);
  if (!window) return FALSE;
  // WM_DESTROY goes out before the flag is set, so the procedure can still use its handle.
  callWindowProc(window, WM_DESTROY, 0, 0);
  window->destroyed = true;
  if (window->sdl) {
    // Only hidden: a device's GL context may live on this window, and the system
    // releases its device after WM_CLOSE's default handling has destroyed the window.
    // SDL destroys the window when it shuts down.
    SDL_HideWindow(window->sdl);
    window->sdl = nullptr;
  }
  return TRUE;
}

// WM_CLOSE destroys the window; every other message does nothing. The result is always 0.
LRESULT DefWindowProcA(HWND handle, UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE) DestroyWindow(handle);
  return 0;
}

// Returns the previous value, or 0 for an unknown handle or index. A new style changes only the
// SDL border and visibility. The rectangle and SDL size stay as they are until the next
// SetWindowPos.
LONG_PTR SetWindowLongA(HWND handle, int index, LONG_PTR value) {
  Window* window = windowFromHandle(handle);
  if (!window) return 0;
  LONG_PTR previous = 0;
  switch (index) {
    case GWL_USERDATA:
      previous = window->userData;
      window->userData = value;
      break;
    case GWL_STYLE:
      previous = window->style;
      window->style = static_cast<DWORD>(value);
      applyStyle(*window);
      break;
    case GWL_EXSTYLE:
      previous = window->exStyle;
      window->exStyle = static_cast<DWORD>(value);
      break;
    default:
      std::fprintf(stderr, "SetWindowLongA: index %d is not offered\n", index);
      break;
  }
  return previous;
}

LONG_PTR GetWindowLongA(HWND handle, int index) {
  Window* window = windowFromHandle(handle);
  if (!window) return 0;
  switch (index) {
    case GWL_USERDATA:
      return window->userData;
    case GWL_STYLE:
      return window->style;
    case GWL_EXSTYLE:
      return window->exStyle;
    default:
      return 0;
  }
}

// insertAfter is ignored. WM_SIZE is sent only when the outer size changed, and the control hook
// runs on every call.
BOOL SetWindowPos(HWND handle, HWND, int x, int y, int cx, int cy, UINT flags) {
  Window* window = windowFromHandle(handle);
  if (!window) return FALSE;
  RECT before = window->outer;
  if (!(flags & SWP_NOMOVE)) {
    // A move shifts right and bottom by the same amount, keeping the size: {10,10,110,60} moved to
    // (0,0) becomes {0,0,100,50}.
    window->outer.right += x - window->outer.left;
    window->outer.bottom += y - window->outer.top;
    window->outer.left = x;
    window->outer.top = y;
  }
  if (!(flags & SWP_NOSIZE)) {
    window->outer.right = window->outer.left + cx;
    window->outer.bottom = window->outer.top + cy;
  }
  if (flags & SWP_SHOWWINDOW) window->style |= WS_VISIBLE;
  applyGeometry(*window);
  applyStyle(*window);
  controlMoved(window);
  bool resized = (before.right - before.left) != (window->outer.right - window->outer.left) ||
                 (before.bottom - before.top) != (window->outer.bottom - window->outer.top);
  if (resized) sendSize(*window);
  return TRUE;
}

// The repaint flag is ignored.
BOOL MoveWindow(HWND handle, int x, int y, int width, int height, BOOL) {
  return SetWindowPos(handle, nullptr, x, y, width, height, SWP_NOZORDER);
}

BOOL GetWindowRect(HWND handle, RECT* rect) {
  if (!rect) return FALSE;
  // The desktop handle has no record, so it is answered from desktopRect() before the lookup.
  if (handle == GetDesktopWindow()) {
    *rect = desktopRect();
    return TRUE;
  }
  Window* window = windowFromHandle(handle);
  if (!window) return FALSE;
  *rect = window->outer;
  return TRUE;
}

BOOL GetClientRect(HWND handle, RECT* rect) {
  if (!rect) return FALSE;
  if (handle == GetDesktopWindow()) {
    *rect = desktopRect();
    return TRUE;
  }
  Window* window = windowFromHandle(handle);
  if (!window) return FALSE;
  int width = 0;
  int height = 0;
  clientSize(*window, &width, &height);
  *rect = {0, 0, width, height};
  return TRUE;
}

// The address of a static that is never in the registry, so windowFromHandle gives null for it.
// GetWindowRect and GetClientRect test for it first.
HWND GetDesktopWindow() {
  static int desktop = 0;
  return reinterpret_cast<HWND>(&desktop);
}

BOOL SetWindowTextA(HWND handle, LPCSTR text) {
  Window* window = windowFromHandle(handle);
  if (!window) return FALSE;
  window->text = text ? text : "";
  // Top-level windows show the text as their title. Controls pass it on through controlChanged.
  if (window->sdl) SDL_SetWindowTitle(window->sdl, window->text.c_str());
  controlChanged(window);
  return TRUE;
}

BOOL EnableWindow(HWND handle, BOOL enable) {
  Window* window = windowFromHandle(handle);
  if (!window) return FALSE;
  bool wasDisabled = !window->enabled;
  window->enabled = enable != FALSE;
  controlChanged(window);
  // TRUE means the window was disabled before the call.
  return wasDisabled ? TRUE : FALSE;
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
      // The screen size is reported as the right and bottom edges of desktopRect().
      return desktopRect().right;
    case SM_CYSCREEN:
      return desktopRect().bottom;
    case SM_CXEDGE:
    case SM_CYEDGE:
      return kEdge;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return kDialogFrame;
    case SM_CYCAPTION:
      return kCaption;
    default:
      return 0;
  }
}
