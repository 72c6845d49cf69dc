// The thread's message queue over SDL events: posted messages first, then what SDL
// delivers (close box, size changes, keys). WM_QUIT comes when nothing else waits.
#include <SDL.h>

#include <deque>

#include "platform/win32/interrupts.h"
#include "platform/win32/test_controls.h"
#include "platform/win32/window_registry.h"
#include "platform/win32/window_sdl.h"

namespace tolvanne::win32 {
namespace {

struct QueueState {
  std::deque<MSG> posted;
  bool quitPosted = false;
  int quitCode = 0;
  bool escapeDown = false;
  bool returnDown = false;
  bool interruptAnswered = false;
};

QueueState& queue() {
  static QueueState state;
  return state;
}

int virtualKeyOf(SDL_Keycode key) {
  switch (key) {
    case SDLK_ESCAPE:
      return VK_ESCAPE;
    case SDLK_RETURN:
      return VK_RETURN;
    default:
      return (key >= SDLK_a && key <= SDLK_z) ? static_cast<int>(key - SDLK_a + 'A') : 0;
  }
}

void post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  queue().posted.push_back({window, message, wParam, lParam, timeGetTime(), {0, 0}});
}

// Turns waiting SDL events into messages.
void pumpSdlEvents() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT: {
        // The session ending (or an interrupt, where SDL's own handlers are in place)
        // closes the main window, as its close box does.
        std::vector<Window*> windows = topLevelWindows();
        if (!windows.empty()) post(handleOf(windows.front()), WM_CLOSE, 0, 0);
        break;
      }
      case SDL_WINDOWEVENT: {
        Window* window = windowFromSdlId(event.window.windowID);
        if (!window) break;
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
          post(handleOf(window), WM_CLOSE, 0, 0);
        } else if (event.window.event == SDL_WINDOWEVENT_MINIMIZED) {
          post(handleOf(window), WM_SIZE, 1 /* SIZE_MINIMIZED */, 0);
        }
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        int key = virtualKeyOf(event.key.keysym.sym);
        Window* window = windowFromSdlId(event.key.windowID);
        if (key == 0 || !window) break;
        post(handleOf(window), event.type == SDL_KEYDOWN ? WM_KEYDOWN : WM_KEYUP,
             static_cast<WPARAM>(key), 0);
        break;
      }
      default:
        break;
    }
  }
}

// An interrupt closes the main window, as its close box does. One that comes before the
// window exists (during start-up) waits for it.
void closeOnInterrupt() {
  QueueState& state = queue();
  if (state.interruptAnswered || interruptSignal() == 0) return;
  std::vector<Window*> windows = topLevelWindows();
  if (windows.empty()) return;
  state.interruptAnswered = true;
  post(handleOf(windows.front()), WM_CLOSE, 0, 0);
}

bool take(MSG* msg, bool remove) {
  closeOnInterrupt();
  pumpSdlEvents();
  QueueState& state = queue();
  if (!state.posted.empty()) {
    *msg = state.posted.front();
    if (remove) {
      state.posted.pop_front();
      // Key state follows the input taken from the queue so far.
      if (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) {
        bool down = msg->message == WM_KEYDOWN;
        if (msg->wParam == VK_ESCAPE) state.escapeDown = down;
        if (msg->wParam == VK_RETURN) state.returnDown = down;
      }
    }
    return true;
  }
  if (state.quitPosted) {
    *msg = {nullptr, WM_QUIT, static_cast<WPARAM>(state.quitCode), 0, timeGetTime(), {0, 0}};
    if (remove) state.quitPosted = false;
    return true;
  }
  return false;
}

}  // namespace
}  // namespace tolvanne::win32

using namespace tolvanne::win32;

BOOL PeekMessageA(MSG* msg, HWND, UINT, UINT, UINT removeFlags) {
  if (!msg) return FALSE;
  return take(msg, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL GetMessageA(MSG* msg, HWND, UINT, UINT) {
  if (!msg) return -1;
  while (!take(msg, true)) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
      SDL_WaitEventTimeout(nullptr, 10);
    } else {
      SDL_Delay(10);
    }
  }
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  Window* window = windowFromHandle(msg->hwnd);
  if (!window) return 0;
  return callWindowProc(window, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window && !windowFromHandle(window)) return FALSE;
  post(window, message, wParam, lParam);
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  queue().quitPosted = true;
  queue().quitCode = exitCode;
}

SHORT GetKeyState(int virtualKey) {
  bool down = false;
  if (virtualKey == VK_ESCAPE) {
    down = queue().escapeDown;
    std::int64_t after = testControls().escapeAfterFrames;
    if (after >= 0 && presentedFrames() >= after) down = true;
  } else if (virtualKey == VK_RETURN) {
    down = queue().returnDown;
  }
  return down ? static_cast<SHORT>(0x8000 | 0x0080) : 0;
}
