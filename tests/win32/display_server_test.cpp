// Which display server SDL 2.26 and GTK 3 would go to, from the variables that choose
// it: the cases where a Wayland compositor is asked for its seat first.
#include "platform/win32/display_server.h"

#include <gtest/gtest.h>

namespace {

using tolvanne::win32::DisplayEnvironment;

struct Case {
  DisplayEnvironment environment;
  bool sdl;
  bool gtk;
};

TEST(DisplayServer, WaylandIsTriedAsSdlAndGtkTakeTheirVariables) {
  const Case cases[] = {
      // Nothing set: SDL takes X11 first when there is a display, GTK Wayland first.
      {{"", "", ""}, true, true},
      {{"", ":0", ""}, false, true},
      // SDL_VIDEODRIVER's list in order; X11 without a display falls through.
      {{"wayland", ":0", ""}, true, true},
      {{"x11", ":0", ""}, false, true},
      {{"x11,wayland", ":0", ""}, false, true},
      {{"x11,wayland", "", ""}, true, true},
      {{"offscreen", "", ""}, false, true},
      {{"kmsdrm,wayland", "", ""}, false, true},
      // GDK_BACKEND's list likewise; "*" is GTK's own order.
      {{"", ":0", "x11"}, false, false},
      {{"", ":0", "x11,wayland"}, false, false},
      {{"", "", "x11,wayland"}, true, true},
      {{"", ":0", "wayland,x11"}, false, true},
      {{"", ":0", "*"}, false, true},
      {{"", ":0", "broadway"}, false, false},
  };
  for (const Case& c : cases) {
    const DisplayEnvironment& e = c.environment;
    SCOPED_TRACE("SDL_VIDEODRIVER=" + e.sdlVideoDriver + " DISPLAY=" + e.display +
                 " GDK_BACKEND=" + e.gdkBackend);
    EXPECT_EQ(tolvanne::win32::sdlWouldTryWayland(e), c.sdl);
    EXPECT_EQ(tolvanne::win32::gtkWouldTryWayland(e), c.gtk);
  }
}

}  // namespace
