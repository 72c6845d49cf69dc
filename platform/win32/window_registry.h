// The layer's window records: every HWND points at one. Top-level windows have an
// SDL window; dialogs and their controls live in the layer (and in GTK when shown).
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "platform/win32/win32.h"

namespace tolvanne::win32 {

enum class WindowKind { TopLevel, Dialog, Control };

struct WindowClass {
  std::string name;
  WNDPROC proc = nullptr;
  HICON icon = nullptr;
};

struct Window {
  WindowKind kind = WindowKind::TopLevel;
  std::string className;
  WNDPROC proc = nullptr;  // top-level windows and controls
  DLGPROC dialogProc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  LONG_PTR userData = 0;
  RECT outer = {};  // screen coordinates (controls: parent client coordinates)
  std::string text;
  Window* parent = nullptr;
  std::vector<Window*> children;  // in creation order
  int controlId = 0;
  bool enabled = true;
  bool checked = false;
  bool destroyed = false;
  bool dialogEnded = false;
  INT_PTR dialogResult = 0;
  SDL_Window* sdl = nullptr;
  void* toolkit = nullptr;  // the GTK widget showing a dialog or control, if any
};

// The frame around the client area that a style gives: left, top, right, bottom.
RECT frameOf(DWORD style, DWORD exStyle);

// The window behind a handle, or null for an unknown or destroyed handle.
Window* windowFromHandle(HWND handle);
HWND handleOf(Window* window);

// Creates a record owned by the registry.
Window* newWindow();

// All live top-level windows, oldest first.
std::vector<Window*> topLevelWindows();

// Client size of a window (outer size less its frame).
void clientSize(const Window& window, int* width, int* height);

// Sends a message to the window's own procedure.
LRESULT callWindowProc(Window* window, UINT message, WPARAM wParam, LPARAM lParam);

// The window with this SDL window id, or null.
Window* windowFromSdlId(Uint32 id);

// Hooks of the dialog backend: a control was created, moved, or changed its text,
// check mark or enabled state.
void controlCreated(Window* control);
void controlMoved(Window* window);
void controlChanged(Window* window);

// Gives a top-level window the picture of an icon.
void setWindowIcon(Window* window, HICON icon);

}  // namespace tolvanne::win32
