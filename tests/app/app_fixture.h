// An AppState with a real main-window-style window and, on demand, the real device.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/app_state.h"
#include "app/main_window.h"
#include "render/device_setup.h"

namespace tolvanne::test {

// A window of a class whose procedure is mainWindowProc, framed like the main window.
inline HWND createTestMainWindow() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = mainWindowProc;
    windowClass.lpszClassName = "TESTMAINWINDOW";
    registered = RegisterClassA(&windowClass) != 0;
  }
  int width = 0;
  int height = 0;
  framedWindowSize(&width, &height);
  return CreateWindowExA(WS_EX_CLIENTEDGE, "TESTMAINWINDOW", "test",
                         WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 0, 0, width, height, nullptr,
                         nullptr, nullptr, nullptr);
}

// Creates the window and the device as start-up does.
inline std::unique_ptr<AppState> startDevice(int antiAlias = 1) {
  auto app = std::make_unique<AppState>();
  app->antiAlias = antiAlias;
  app->mainWindow = createTestMainWindow();
  if (!app->mainWindow || createDevice(app.get()) != 1) return nullptr;
  return app;
}

}  // namespace tolvanne::test
