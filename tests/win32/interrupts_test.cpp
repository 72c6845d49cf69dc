// SIGINT and SIGTERM as the layer takes them. Each case runs in a child process of its
// own (a death test): the first signal of a process is kept for its whole life.
#include "platform/win32/interrupts.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>
#include <cstdlib>

#include "platform/win32/win32.h"

namespace {

using tolvanne::win32::installInterruptHandlers;
using tolvanne::win32::interruptSignal;
using tolvanne::win32::interruptWakeFd;

bool readable(int fd) {
  pollfd entry = {fd, POLLIN, 0};
  return poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN);
}

class Interrupts : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(Interrupts, TheFirstSignalIsKeptAndWakesAWatcherForGood) {
  EXPECT_EXIT(
      {
        installInterruptHandlers();
        bool quiet = interruptSignal() == 0 && !readable(interruptWakeFd());
        std::raise(SIGINT);
        bool kept = interruptSignal() == SIGINT && readable(interruptWakeFd());
        bool stays = readable(interruptWakeFd());
        std::exit(quiet && kept && stays ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Interrupts, ASecondSignalEndsTheProcessByThatSignal) {
  EXPECT_EXIT(
      {
        installInterruptHandlers();
        std::raise(SIGTERM);
        std::raise(SIGINT);
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

LRESULT CALLBACK quitOnDestroy(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(Interrupts, TheMainWindowClosesAsItsCloseBoxDoesOnceItExists) {
  EXPECT_EXIT(
      {
        installInterruptHandlers();
        std::raise(SIGTERM);
        // Before there is a window (start-up) the request waits.
        MSG msg = {};
        bool waited = PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) == FALSE;
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = quitOnDestroy;
        windowClass.lpszClassName = "INTERRUPTED";
        RegisterClassA(&windowClass);
        HWND window = CreateWindowExA(0, "INTERRUPTED", "t", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64,
                                      nullptr, nullptr, nullptr, nullptr);
        bool closed = window && GetMessageA(&msg, nullptr, 0, 0) == TRUE &&
                      msg.message == WM_CLOSE && msg.hwnd == window;
        DispatchMessageA(&msg);
        bool quit = GetMessageA(&msg, nullptr, 0, 0) == FALSE;
        // Once: the queue is empty after it.
        bool once = PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) == FALSE;
        std::exit(waited && closed && quit && once ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
