/*
 * Registers the window class and creates the main window centred on the desktop, at the outer size
 * that gives an 800 x 600 client area. It stores the AppState pointer in the window's user data so
 * mainWindowProc can reach the record. For full screen, the display is switched to an 800 x 600
 * mode and the window is restyled as a borderless popup covering it. The window procedure posts
 * the quit message on destroy. When a WM_SIZE reports a width other than 800 and a height other
 * than 600, it sets the size back.
 */
#include "app/main_window.h"

#include <cstring>

namespace {

constexpr char kClassName[] = "MAINWNDOW";
constexpr char kTitle[] = "「Tolvanne」 べんちまーく Ver.C";
constexpr DWORD kWindowExStyle = WS_EX_CLIENTEDGE | WS_EX_ACCEPTFILES;
constexpr DWORD kWindowStyle =
    WS_VISIBLE | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kFullScreenStyle = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN;

// Switches the display to its first 800 x 600 mode, temporarily.
bool switchTo800x600() {
  DEVMODEA mode = {};
  // Modes are enumerated from index 0 until the call fails. The first 800 x 600 mode is taken
  // whatever its colour depth or refresh rate, and only width and height are marked to be applied.
  for (DWORD number = 0; EnumDisplaySettingsA(nullptr, number, &mode) == TRUE; ++number) {
    if (mode.dmPelsWidth == 800 && mode.dmPelsHeight == 600) {
      mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
      return ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) == DISP_CHANGE_SUCCESSFUL;
    }
  }
  return false;
}

}  // namespace

// Example: with 2-pixel edges, 3-pixel dialog frames and a 19-pixel caption, the window is 810 x
// 629.
void framedWindowSize(int* width, int* height) {
  *width = 800 + 2 * (GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXDLGFRAME));
  *height = 600 + 2 * (GetSystemMetrics(SM_CYEDGE) + GetSystemMetrics(SM_CYDLGFRAME)) +
            GetSystemMetrics(SM_CYCAPTION);
}

int createMainWindow(AppState* app, HINSTANCE instance) {
  WNDCLASSA windowClass = {};
  windowClass.style = 0;
  windowClass.lpfnWndProc = mainWindowProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, "MAINICON");
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = GetSysColorBrush(COLOR_MENU);
  windowClass.lpszMenuName = "";
  windowClass.lpszClassName = kClassName;
  if (RegisterClassA(&windowClass) == 0) return 0;

  int width = 0;
  int height = 0;
  framedWindowSize(&width, &height);
  RECT desktop = {};
  GetWindowRect(GetDesktopWindow(), &desktop);
  int x = (desktop.right - width) / 2;
  int y = (desktop.bottom - height) / 2;

  app->mainWindow = CreateWindowExA(kWindowExStyle, kClassName, kTitle, kWindowStyle, x, y, width,
                                    height, nullptr, nullptr, instance, nullptr);
  if (!app->mainWindow) return 0;
  // The pointer is stored only after creation, so messages sent during CreateWindowExA find null
  // user data; mainWindowProc checks for that before resizing.
  SetWindowLongA(app->mainWindow, GWL_USERDATA, reinterpret_cast<LONG_PTR>(app));

  if (app->windowed != 0) return 1;

  if (!switchTo800x600()) return 0;
  // Clearing the extended style drops the client edge before the window is placed at 0,0 over the
  // whole 800 x 600 screen.
  SetWindowLongA(app->mainWindow, GWL_EXSTYLE, 0);
  SetWindowLongA(app->mainWindow, GWL_STYLE, static_cast<LONG_PTR>(kFullScreenStyle));
  SetWindowPos(app->mainWindow, HWND_NOTOPMOST, 0, 0, 800, 600, SWP_SHOWWINDOW);
  return 1;
}

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* app = reinterpret_cast<AppState*>(GetWindowLongA(window, GWL_USERDATA));
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
  } else if (message == WM_SIZE && app && LOWORD(lParam) != 800 && HIWORD(lParam) != 600) {
    int width = 802;
    int height = 602;
    // In full screen the window is set back to 802 x 602; in a window, to the framed size.
    if (app->windowed == 1) framedWindowSize(&width, &height);
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, width, height, SWP_NOMOVE);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
