// Display modes over SDL's mode list. A full-screen change is temporary: SDL puts the
// desktop mode back when the window leaves full screen or the process ends. On Wayland
// no client can change the output's mode: the change is only recorded, and a window
// that covers the recorded mode covers the output, where Present scales the picture to
// fit it with its aspect kept.
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/win32/display_queries.h"
#include "platform/win32/display_state.h"
#include "platform/win32/window_sdl.h"

namespace tolvanne::win32 {
namespace {

std::optional<SDL_DisplayMode>& changedMode() {
  static std::optional<SDL_DisplayMode> mode;
  return mode;
}

void fillMode(const SDL_DisplayMode& sdl, DEVMODEA* mode) {
  std::memset(mode->dmDeviceName, 0, sizeof(mode->dmDeviceName));
  mode->dmSize = sizeof(DEVMODEA);
  mode->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  mode->dmBitsPerPel = SDL_BITSPERPIXEL(sdl.format) == 24 ? 32 : SDL_BITSPERPIXEL(sdl.format);
  mode->dmPelsWidth = static_cast<DWORD>(sdl.w);
  mode->dmPelsHeight = static_cast<DWORD>(sdl.h);
  mode->dmDisplayFrequency = static_cast<DWORD>(sdl.refresh_rate);
}

// SDL's mode list, less empty entries (the offscreen driver lists one of 0 x 0); the
// desktop mode when nothing else is listed.
std::vector<SDL_DisplayMode> displayModes() {
  std::vector<SDL_DisplayMode> modes;
  int count = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode = {};
    if (SDL_GetDisplayMode(0, i, &mode) == 0 && mode.w > 0 && mode.h > 0) modes.push_back(mode);
  }
  SDL_DisplayMode desktop = {};
  if (modes.empty() && SDL_GetDesktopDisplayMode(0, &desktop) == 0) modes.push_back(desktop);
  return modes;
}

// SDL's Wayland driver offers emulated modes, whose pictures the compositor stretches
// over the whole output whatever its shape.
bool modesAreEmulated() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "wayland") == 0;
}

}  // namespace

FullScreenScaling fullScreenScaling() {
  FullScreenScaling scaling;
  SDL_DisplayMode output = {};
  if (!SDL_WasInit(SDL_INIT_VIDEO) || SDL_GetDesktopDisplayMode(0, &output) != 0) return scaling;
  scaling.keepsOutputMode = modesAreEmulated();
  scaling.outputWidth = output.w;
  scaling.outputHeight = output.h;
  return scaling;
}

RECT desktopRect() {
  SDL_DisplayMode mode = {};
  if (changedMode()) return {0, 0, changedMode()->w, changedMode()->h};
  if (!ensureVideo() || SDL_GetDesktopDisplayMode(0, &mode) != 0) return {0, 0, 0, 0};
  return {0, 0, mode.w, mode.h};
}

void applyFullscreenMode(Window& window) {
  if (!changedMode() || !window.sdl || (window.style & WS_CAPTION) == WS_CAPTION) return;
  const SDL_DisplayMode& mode = *changedMode();
  bool covers = window.outer.left == 0 && window.outer.top == 0 && window.outer.right == mode.w &&
                window.outer.bottom == mode.h;
  if (!covers) return;
  Uint32 fullScreen = SDL_WINDOW_FULLSCREEN;
  if (modesAreEmulated()) {
    fullScreen = SDL_WINDOW_FULLSCREEN_DESKTOP;
  } else {
    SDL_SetWindowDisplayMode(window.sdl, &mode);
  }
  if (SDL_SetWindowFullscreen(window.sdl, fullScreen) != 0) {
    std::fprintf(stderr, "display: cannot enter full screen: %s\n", SDL_GetError());
  }
}

}  // namespace tolvanne::win32

using namespace tolvanne::win32;

BOOL EnumDisplaySettingsA(LPCSTR deviceName, DWORD modeNumber, DEVMODEA* mode) {
  if (deviceName || !mode || !ensureVideo()) return FALSE;
  SDL_DisplayMode sdl = {};
  if (modeNumber == ENUM_CURRENT_SETTINGS) {
    if (SDL_GetCurrentDisplayMode(0, &sdl) != 0) return FALSE;
  } else {
    std::vector<SDL_DisplayMode> modes = displayModes();
    if (modeNumber >= modes.size()) return FALSE;
    sdl = modes[modeNumber];
  }
  fillMode(sdl, mode);
  return TRUE;
}

LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
  if (!mode) {
    changedMode().reset();
    return DISP_CHANGE_SUCCESSFUL;
  }
  if (!ensureVideo()) return DISP_CHANGE_FAILED;
  if (!(flags & CDS_FULLSCREEN)) {
    std::fprintf(stderr, "ChangeDisplaySettingsA: only temporary (CDS_FULLSCREEN) changes\n");
    return DISP_CHANGE_FAILED;
  }
  for (const SDL_DisplayMode& sdl : displayModes()) {
    bool width = !(mode->dmFields & DM_PELSWIDTH) || sdl.w == static_cast<int>(mode->dmPelsWidth);
    bool height =
        !(mode->dmFields & DM_PELSHEIGHT) || sdl.h == static_cast<int>(mode->dmPelsHeight);
    if (width && height) {
      changedMode() = sdl;
      return DISP_CHANGE_SUCCESSFUL;
    }
  }
  std::fprintf(stderr, "ChangeDisplaySettingsA: no %ux%u mode\n",
               static_cast<unsigned>(mode->dmPelsWidth), static_cast<unsigned>(mode->dmPelsHeight));
  return DISP_CHANGE_BADMODE;
}
