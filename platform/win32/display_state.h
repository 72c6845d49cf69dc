// The desktop and the temporary full-screen mode.
#pragma once

#include "platform/win32/win32.h"
#include "platform/win32/window_registry.h"

namespace tolvanne::win32 {

// The desktop's rectangle: (0, 0) to the current mode's size.
RECT desktopRect();

// Makes a borderless window that covers the changed display mode full screen in it.
void applyFullscreenMode(Window& window);

}  // namespace tolvanne::win32
