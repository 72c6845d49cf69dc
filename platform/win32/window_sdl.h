// What the rest of the layer (the graphics device) needs of a window: its SDL window.
#pragma once

#include <SDL.h>

#include "platform/win32/win32.h"

namespace tolvanne::win32 {

// The SDL window behind a top-level window, or null. Every top-level window is
// created with SDL_WINDOW_OPENGL.
SDL_Window* sdlWindowOf(HWND window);

// Initialises SDL's video subsystem once (and the layer's checks on the video driver).
// False, with a line on standard error, when no usable video driver exists.
bool ensureVideo();

}  // namespace tolvanne::win32
