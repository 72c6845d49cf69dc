// The main window and, for full screen, the 800 x 600 display mode.
#pragma once

#include "app/app_state.h"

// Outer size of the captioned window whose client area is 800 x 600.
void framedWindowSize(int* width, int* height);

// Creates "MAINWNDOW" centred on the desktop (or full screen): 1, or 0 on failure.
int createMainWindow(AppState* app, HINSTANCE instance);

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
