/*
 * Tests windows, the message queue and display modes: frame sizes, style changes, user data, the
 * close-destroy-quit path and mode enumeration. Every window uses recordingProc, which logs each
 * message into seen.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/win32.h"

namespace {

// Shared by all tests; each test that checks it clears it first.
std::vector<UINT> seen;

LRESULT recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  seen.push_back(message);
  // The 7 comes back as the WM_QUIT wParam in the message-loop test.
  if (message == WM_DESTROY) PostQuitMessage(7);
  return DefWindowProcA(window, message, wParam, lParam);
}

void registerOnce() {
  // The flag keeps later tests from registering the class name a second time.
  static bool done = false;
  if (done) return;
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = recordingProc;
  windowClass.lpszClassName = "TESTWINDOW";
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  done = true;
}

constexpr DWORD kCaptioned = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

TEST(Window, FrameMetricsGiveAnExactClientArea) {
  registerOnce();
  // Each side adds an edge plus a dialog frame, so 810 means 5 pixels per side. The extra 29 rows
  // are the top and bottom borders plus the caption.
  int width = 800 + 2 * (GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXDLGFRAME));
  int height = 600 + 2 * (GetSystemMetrics(SM_CYEDGE) + GetSystemMetrics(SM_CYDLGFRAME)) +
               GetSystemMetrics(SM_CYCAPTION);
  EXPECT_EQ(width, 810);
  EXPECT_EQ(height, 629);

  // The lower-case class name still finds TESTWINDOW, so class lookup ignores case.
  HWND window = CreateWindowExA(WS_EX_CLIENTEDGE, "testwindow", "t", kCaptioned, 30, 40, width,
                                height, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  RECT outer = {};
  RECT client = {};
  ASSERT_TRUE(GetWindowRect(window, &outer));
  ASSERT_TRUE(GetClientRect(window, &client));
  EXPECT_EQ(outer.left, 30);
  EXPECT_EQ(outer.top, 40);
  EXPECT_EQ(outer.right - outer.left, 810);
  EXPECT_EQ(client.right, 800);
  EXPECT_EQ(client.bottom, 600);
  DestroyWindow(window);
}

TEST(Window, PopupStyleHasNoFrameAndSizeChangesReportWmSize) {
  registerOnce();
  HWND window = CreateWindowExA(0, "TESTWINDOW", "t", kCaptioned, 0, 0, 810, 629, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // The window starts captioned, so the change to a bare popup is what makes the client area equal
  // the whole 800 x 600.
  SetWindowLongA(window, GWL_EXSTYLE, 0);
  SetWindowLongA(window, GWL_STYLE, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)),
            WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
  // Cleared after the style change, so the count below sees only what SetWindowPos sends.
  seen.clear();
  SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 800, 600, SWP_SHOWWINDOW);
  RECT client = {};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 800);
  EXPECT_EQ(client.bottom, 600);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), WM_SIZE), 1);
  DestroyWindow(window);
}

TEST(Window, UserDataHoldsAnAddress) {
  registerOnce();
  HWND window = CreateWindowExA(0, "TESTWINDOW", "t", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  int value = 0;
  SetWindowLongA(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&value));
  EXPECT_EQ(reinterpret_cast<int*>(GetWindowLongA(window, GWL_USERDATA)), &value);
  DestroyWindow(window);
}

TEST(Window, UnregisteredClassFails) {
  EXPECT_EQ(CreateWindowExA(0, "NOSUCHCLASS", "t", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                            nullptr, nullptr),
            nullptr);
}

TEST(MessageQueue, CloseBoxEndsTheLoopThroughDestroyAndQuit) {
  registerOnce();
  HWND window = CreateWindowExA(0, "TESTWINDOW", "t", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  seen.clear();
  PostMessageA(window, WM_CLOSE, 0, 0);

  MSG msg = {};
  // PM_NOREMOVE leaves the message queued, so a second peek sees it again.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_CLOSE);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));  // still waiting
  ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  // Dispatch runs WM_CLOSE through DefWindowProcA, which destroys the window; WM_DESTROY then
  // posts the quit message.
  DispatchMessageA(&msg);
  EXPECT_EQ(seen, (std::vector<UINT>{WM_CLOSE, WM_DESTROY}));

  // GetMessageA returns FALSE when it takes WM_QUIT, which is what ends a message loop.
  ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  RECT rect;
  EXPECT_FALSE(GetWindowRect(window, &rect));  // destroyed
}

TEST(DisplayModes, EnumeratesModesAndRefusesAMissingOne) {
  DEVMODEA mode = {};
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, 0, &mode));
  EXPECT_GT(mode.dmPelsWidth, 0u);
  DWORD count = 0;
  while (EnumDisplaySettingsA(nullptr, count, &mode)) ++count;
  // Counting stops at the first index that fails, and that index must keep failing.
  EXPECT_FALSE(EnumDisplaySettingsA(nullptr, count, &mode));

  mode.dmPelsWidth = 12345;
  mode.dmPelsHeight = 3;
  mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
  // A made-up 12345 x 3 mode must be refused.
  EXPECT_NE(ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
}

}  // namespace
