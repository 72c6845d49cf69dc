/*
 * Checks how mainWindowProc answers WM_SIZE and WM_CLOSE; it finds its AppState through
 * GWL_USERDATA, and each size case starts from a 500 x 400 window so a restored size shows.
 */
#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"

namespace {

RECT outerRect(HWND window) {
  RECT rect = {};
  GetWindowRect(window, &rect);
  return rect;
}

// Puts the window at an odd size without the procedure seeing the change.
void setOddSize(HWND window) {
  // The user data is cleared while resizing so the procedure's own WM_SIZE handling finds no
  // AppState, then put back.
  LONG_PTR app = GetWindowLongA(window, GWL_USERDATA);
  SetWindowLongA(window, GWL_USERDATA, 0);
  SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 500, 400, SWP_NOMOVE);
  SetWindowLongA(window, GWL_USERDATA, app);
}

TEST(MainWindow, WmSizeRestoresTheSizeOnlyWhenWidthAndHeightBothDiffer) {
  struct Case {
    WORD width;
    WORD height;
    int windowed;
    LONG expectedWidth;
    LONG expectedHeight;
  };
  // Only when both sides differ from 800 x 600, 0 x 0 included, is the size restored: 810 x 629
  // framed when windowed, 802 x 602 otherwise.
  const Case cases[] = {{800, 590, 1, 500, 400},
                        {790, 600, 1, 500, 400},
                        {790, 590, 1, 810, 629},
                        {0, 0, 1, 810, 629},
                        {790, 590, 0, 802, 602}};
  for (const Case& c : cases) {
    AppState app;
    app.windowed = c.windowed;
    HWND window = tolvanne::test::createTestMainWindow();
    ASSERT_NE(window, nullptr);
    SetWindowLongA(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&app));
    setOddSize(window);
    SendMessageA(window, WM_SIZE, 0, MAKELPARAM(c.width, c.height));
    RECT rect = outerRect(window);
    EXPECT_EQ(rect.right - rect.left, c.expectedWidth) << c.width << "x" << c.height;
    EXPECT_EQ(rect.bottom - rect.top, c.expectedHeight) << c.width << "x" << c.height;
    DestroyWindow(window);
  }
}

TEST(MainWindow, WithoutAnAppStateWmSizeGetsTheDefaultHandlingOnly) {
  HWND window = tolvanne::test::createTestMainWindow();
  ASSERT_NE(window, nullptr);
  setOddSize(window);
  SendMessageA(window, WM_SIZE, 0, MAKELPARAM(10, 10));
  EXPECT_EQ(outerRect(window).right - outerRect(window).left, 500);
  DestroyWindow(window);
}

TEST(MainWindow, DestroyPostsQuit) {
  HWND window = tolvanne::test::createTestMainWindow();
  ASSERT_NE(window, nullptr);
  // The default handling of WM_CLOSE destroys the window; the WM_QUIT that follows makes
  // GetMessageA return FALSE.
  SendMessageA(window, WM_CLOSE, 0, 0);
  MSG msg = {};
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.message, WM_QUIT);
}

}  // namespace
