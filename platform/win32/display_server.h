// Which display server SDL's video and GTK go to. SDL 2.26 crashes in its video start on
// a Wayland compositor that offers no input seat (headless weston), so such a
// compositor is checked first and left for X11 (XWayland) when DISPLAY is set.
#pragma once

#include <string>

namespace tolvanne::win32 {

// The variables that choose a display server.
struct DisplayEnvironment {
  std::string sdlVideoDriver;  // SDL_VIDEODRIVER
  std::string display;         // DISPLAY
  std::string gdkBackend;      // GDK_BACKEND
};

DisplayEnvironment currentDisplayEnvironment();

// Whether SDL 2.26 would start its Wayland driver: it tries the drivers that
// SDL_VIDEODRIVER lists, in order, or else X11 when DISPLAY is set and Wayland after it.
bool sdlWouldTryWayland(const DisplayEnvironment& environment);

// Whether GTK 3 would open a Wayland display: GDK_BACKEND's list in order, or else
// Wayland before X11.
bool gtkWouldTryWayland(const DisplayEnvironment& environment);

enum class WaylandSeat { NoCompositor, Offered, Missing };

// Connects to the compositor that WAYLAND_DISPLAY names (as every Wayland client does)
// and looks for a wl_seat among its globals.
WaylandSeat probeWaylandSeat();

// Runs once per process, before SDL's video or GTK start. A Wayland compositor without
// a seat is left for X11 when DISPLAY is set (SDL_VIDEODRIVER and GDK_BACKEND become
// "x11", said on standard error). False, after one line on standard error naming the
// cause, when no display server can be used.
bool prepareDisplayServer();

}  // namespace tolvanne::win32
