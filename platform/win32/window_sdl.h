// What the rest of the layer (the graphics device) needs of a window: its SDL window.
#pragma once

#include <SDL.h>

#include "platform/win32/graphics_api.h"
#include "platform/win32/win32.h"

namespace tolvanne::win32 {

// The SDL window behind a top-level window, or null. Every top-level window is made for
// the graphics API that TOLVANNE_API chooses (apiWindowFlag).
SDL_Window* sdlWindowOf(HWND window);

// The SDL window flag of windows for the API: SDL_WINDOW_OPENGL, SDL_WINDOW_VULKAN, or
// none for Vulkan on SDL's headless drivers, which offer no Vulkan surfaces.
Uint32 apiWindowFlag(GraphicsApi api);

// Initialises SDL's video subsystem once (and the layer's checks on the video driver).
// False, with a line on standard error, when no usable video driver exists.
bool ensureVideo();

}  // namespace tolvanne::win32
