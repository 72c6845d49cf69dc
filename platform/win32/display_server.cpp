/*
 * Decides, once per process, whether SDL's video and GTK may go to Wayland. It reads the three
 * choosing variables, predicts from their lists whether each toolkit would try Wayland, and only
 * then connects to the compositor to look for a wl_seat global. A seatless compositor is avoided
 * by rewriting SDL_VIDEODRIVER and GDK_BACKEND to x11 when DISPLAY is set; otherwise the answer is
 * false if SDL would have gone there. The answer is cached in a static, so later calls repeat it
 * without probing again.
 */
#include "platform/win32/display_server.h"

#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <vector>

namespace tolvanne::win32 {
namespace {

// An unset variable reads as empty, so callers treat unset and empty alike.
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Splits on commas and drops empty items: "x11,,wayland" gives x11 and wayland, and an empty
// string gives no items.
std::vector<std::string> listOf(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

// data is the bool that probeWaylandSeat passes in; only a wl_seat global sets it, and nothing
// clears it.
void noteGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  if (std::strcmp(interface, wl_seat_interface.name) == 0) *static_cast<bool*>(data) = true;
}

void forgetGlobal(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {noteGlobal, forgetGlobal};

// Whether a client would find a compositor to ask: WAYLAND_DISPLAY, or the default
// socket in XDG_RUNTIME_DIR. (Without either, libwayland complains on standard error.)
bool compositorNamed() {
  if (!variable("WAYLAND_DISPLAY").empty()) return true;
  std::string runtime = variable("XDG_RUNTIME_DIR");
  std::error_code ignored;
  return !runtime.empty() && std::filesystem::exists(runtime + "/wayland-0", ignored);
}

}  // namespace

DisplayEnvironment currentDisplayEnvironment() {
  return {variable("SDL_VIDEODRIVER"), variable("DISPLAY"), variable("GDK_BACKEND")};
}

bool sdlWouldTryWayland(const DisplayEnvironment& environment) {
  const bool x11 = !environment.display.empty();
  std::vector<std::string> drivers = listOf(environment.sdlVideoDriver);
  // With no list, SDL tries X11 before Wayland, so Wayland is reached only without DISPLAY. With a
  // list, "x11,wayland" and no DISPLAY skips x11 and gives true; with DISPLAY set, x11 starts and
  // gives false.
  if (drivers.empty()) return !x11;
  for (const std::string& driver : drivers) {
    if (driver == "wayland") return true;
    // X11 without a display fails and SDL goes on to the next; any other driver is
    // taken to start.
    if (driver != "x11" || x11) return false;
  }
  return false;
}

bool gtkWouldTryWayland(const DisplayEnvironment& environment) {
  const bool x11 = !environment.display.empty();
  std::vector<std::string> backends = listOf(environment.gdkBackend);
  // Without GDK_BACKEND, GTK tries Wayland first whatever DISPLAY says; "*" below means the same
  // default order.
  if (backends.empty()) return true;
  for (const std::string& backend : backends) {
    if (backend == "wayland" || backend == "*") return true;
    if (backend != "x11" || x11) return false;
  }
  return false;
}

WaylandSeat probeWaylandSeat() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return WaylandSeat::NoCompositor;
  bool seat = false;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &seat);
  // One roundtrip delivers the globals the compositor announces on binding the registry, so seat
  // holds its final value afterwards.
  wl_display_roundtrip(display);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return seat ? WaylandSeat::Offered : WaylandSeat::Missing;
}

bool prepareDisplayServer() {
  static int state = 0;  // 0 unchecked, 1 usable, -1 none
  if (state != 0) return state == 1;
  // Marked usable before the checks, so only the no-server path at the end records -1.
  state = 1;
  DisplayEnvironment environment = currentDisplayEnvironment();
  const bool sdl = sdlWouldTryWayland(environment);
  const bool gtk = gtkWouldTryWayland(environment);
  // A socket handed over in WAYLAND_SOCKET can be connected only once: it is left to SDL.
  if ((!sdl && !gtk) || !variable("WAYLAND_SOCKET").empty() || !compositorNamed() ||
      probeWaylandSeat() != WaylandSeat::Missing) {
    // The compositor is probed only when a toolkit would use it, no socket was handed over, and a
    // socket is named; NoCompositor and Offered both leave the environment as it is.
    return true;
  }
  std::string compositor = variable("WAYLAND_DISPLAY");
  if (compositor.empty()) compositor = "wayland-0";
  if (!environment.display.empty()) {
    // Only a toolkit that would have gone to Wayland is redirected; overwrite 1 replaces a list
    // such as "wayland,x11".
    if (sdl) setenv("SDL_VIDEODRIVER", "x11", 1);
    if (gtk) setenv("GDK_BACKEND", "x11", 1);
    std::fprintf(stderr,
                 "display: the Wayland compositor %s offers no input seat; using X11 (DISPLAY=%s) "
                 "instead\n",
                 compositor.c_str(), environment.display.c_str());
    return true;
  }
  // Only GTK would meet the seatless compositor, and that is not stopped here.
  if (!sdl) return true;
  std::fprintf(stderr,
               "display: the Wayland compositor %s offers no input seat (wl_seat), which SDL's "
               "Wayland video needs, and no X11 display (DISPLAY) is set\n",
               compositor.c_str());
  // Cached, so later calls return false without writing the line again.
  state = -1;
  return false;
}

}  // namespace tolvanne::win32
