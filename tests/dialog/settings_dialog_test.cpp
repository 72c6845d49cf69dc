// The settings dialog's procedure on the layer's dialog, answered without a toolkit
// (TOLVANNE_DIALOG), with the program's own resources.
#include "app/settings_dialog.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "platform/win32/gdi_objects.h"
#include "platform/win32/interrupts.h"
#include "platform/win32/resource_table.h"
#include "platform/win32/test_controls.h"
#include "platform/win32/window_registry.h"

namespace {

using tolvanne::win32::windowFromHandle;

// What the dialog showed when it was first painted.
struct FirstPaint {
  // Each flag and rectangle stays at its default unless observingProc sees a WM_PAINT while the
  // context pointer is readable; run resets the whole struct before every dialog.
  bool seen = false;
  bool windowChecked = false;
  bool fullScreenChecked = false;
  bool antiAliasOnChecked = false;
  bool antiAliasOffChecked = false;
  bool antiAliasOnEnabled = false;
  bool antiAliasOffEnabled = false;
  RECT outer = {};
  RECT client = {};
  tolvanne::win32::WindowPicture picture;
};

// Kept at namespace scope because observingProc is a plain callback with no way to reach the
// fixture; run clears it so one test's paint is never read by the next.
FirstPaint firstPaint;
// Only TheStandardIdsOfEnterAndEscDoNotEndIt sets this, and it clears it again right after its run
// so later tests in the same process send nothing extra.
bool sendStandardIds = false;
bool endedByStandardIds = false;

// Only BST_CHECKED counts; an unchecked or indeterminate button reads as false.
bool checked(HWND control) { return SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// Forwards to the settings procedure and looks at the dialog on its way.
INT_PTR CALLBACK observingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // The settings procedure runs first and its result is returned unchanged, so the dialog behaves
  // exactly as it would without the observer.
  INT_PTR result = settingsDialogProc(dialog, message, wParam, lParam);
  // Null until the settings procedure has stored the context in GWL_USERDATA, which is why the
  // paint branch tests it.
  auto* context = reinterpret_cast<SettingsDialogContext*>(GetWindowLongA(dialog, GWL_USERDATA));
  if (message == WM_INITDIALOG && sendStandardIds) {
    // What Enter and Esc send.
    SendMessageA(dialog, WM_COMMAND, MAKELPARAM(IDOK, BN_CLICKED), 0);
    SendMessageA(dialog, WM_COMMAND, MAKELPARAM(IDCANCEL, BN_CLICKED), 0);
    // Read straight after both commands, inside the WM_INITDIALOG handling; the test expects
    // false, meaning neither IDOK nor IDCANCEL ended the dialog.
    endedByStandardIds = windowFromHandle(dialog)->dialogEnded;
  }
  // The `seen` flag makes only the first paint count; later repaints leave the record alone.
  if (message == WM_PAINT && context && !firstPaint.seen) {
    firstPaint.seen = true;
    firstPaint.windowChecked = checked(context->windowRadio);
    firstPaint.fullScreenChecked = checked(context->fullScreenRadio);
    firstPaint.antiAliasOnChecked = checked(context->antiAliasOnRadio);
    firstPaint.antiAliasOffChecked = checked(context->antiAliasOffRadio);
    // Enabled state is read from the layer's own window record, not by a message to the control.
    firstPaint.antiAliasOnEnabled = windowFromHandle(context->antiAliasOnRadio)->enabled;
    firstPaint.antiAliasOffEnabled = windowFromHandle(context->antiAliasOffRadio)->enabled;
    GetWindowRect(dialog, &firstPaint.outer);
    GetClientRect(dialog, &firstPaint.client);
    // When windowPicture returns null, the recorded picture stays default, so the picture checks
    // in the first test fail rather than crash.
    if (const auto* picture = tolvanne::win32::windowPicture(windowFromHandle(dialog))) {
      firstPaint.picture = *picture;
    }
  }
  return result;
}

class SettingsDialog : public ::testing::Test {
 protected:
  // Clears every variable run may set and reloads, so the next test starts with no scripted
  // answer.
  void TearDown() override {
    unsetenv("TOLVANNE_DIALOG");
    unsetenv("TOLVANNE_DIALOG_CHOOSE");
    unsetenv("TOLVANNE_MULTISAMPLE_MAX");
    tolvanne::win32::reloadTestControls();
  }

  // Runs the dialog as the session does, answered as `answer` says.
  INT_PTR run(const char* answer, const char* choose, const char* multisampleMax = nullptr) {
    setenv("TOLVANNE_DIALOG", answer, 1);
    setenv("TOLVANNE_DIALOG_CHOOSE", choose, 1);
    // Left unset when not given, since TearDown already removed any earlier value.
    if (multisampleMax) setenv("TOLVANNE_MULTISAMPLE_MAX", multisampleMax, 1);
    // Reloaded after the variables change so the answers set just above are the ones the controls
    // use.
    tolvanne::win32::reloadTestControls();
    firstPaint = {};
    context.instance = tolvanne::win32::moduleInstance(&tolvanneProgramResources);
    context.settings = &settings;
    // DialogBoxParamA hands &context to WM_INITDIALOG and returns the dialog's end value: 1 for ok
    // and 2 for cancel, as the tests below expect.
    return DialogBoxParamA(context.instance, "DIALOGWND", nullptr, observingProc,
                           reinterpret_cast<LPARAM>(&context));
  }

  LaunchSettings settings;
  SettingsDialogContext context;
};

TEST_F(SettingsDialog, OpensCentredWithTheDefaultsCheckedUnderTheStartPicture) {
  EXPECT_EQ(run("ok", ""), 1);
  ASSERT_TRUE(firstPaint.seen);
  EXPECT_TRUE(firstPaint.windowChecked);
  EXPECT_FALSE(firstPaint.fullScreenChecked);
  EXPECT_TRUE(firstPaint.antiAliasOnChecked);
  EXPECT_FALSE(firstPaint.antiAliasOffChecked);
  EXPECT_TRUE(firstPaint.antiAliasOnEnabled);

  RECT desktop = {};
  GetWindowRect(GetDesktopWindow(), &desktop);
  // Centred on the desktop: with a 1024-pixel-wide desktop, left is (1024 - 336) / 2 = 344.
  EXPECT_EQ(firstPaint.outer.left, (desktop.right - 336) / 2);
  EXPECT_EQ(firstPaint.outer.top, (desktop.bottom - 390) / 2);
  EXPECT_EQ(firstPaint.outer.right - firstPaint.outer.left, 336);
  EXPECT_EQ(firstPaint.outer.bottom - firstPaint.outer.top, 390);

  // The start picture, centred at the top of the client area.
  EXPECT_EQ(firstPaint.picture.width, 320);
  EXPECT_EQ(firstPaint.picture.height, 240);
  // Centred in the client area: a client width of 330 gives x = (330 - 320) / 2 = 5.
  EXPECT_EQ(firstPaint.picture.x, (firstPaint.client.right - 320) / 2);
  EXPECT_EQ(firstPaint.picture.y, 5);

  EXPECT_EQ(settings.windowed, 1);
  EXPECT_EQ(settings.antiAlias, 1);
  // Both null after the dialog returns, so the start picture and its DC are not left held by the
  // context.
  EXPECT_EQ(context.startPicture, nullptr);
  EXPECT_EQ(context.pictureDC, nullptr);
}

TEST_F(SettingsDialog, FullScreenAndNoAntiAliasingReachTheSettings) {
  EXPECT_EQ(run("ok", "fullscreen,aa-off"), 1);
  EXPECT_EQ(settings.windowed, 0);
  EXPECT_EQ(settings.antiAlias, 0);
}

TEST_F(SettingsDialog, CancelEndsWithTwoAndLeavesTheSettingsAsTheyWere) {
  // Although the script chose full screen and no anti-aliasing, cancel keeps the defaults of
  // windowed 1 and antiAlias 1.
  EXPECT_EQ(run("cancel", "fullscreen,aa-off"), 2);
  EXPECT_EQ(settings.windowed, 1);
  EXPECT_EQ(settings.antiAlias, 1);
  EXPECT_EQ(context.startPicture, nullptr);
  EXPECT_EQ(context.pictureDC, nullptr);
}

TEST_F(SettingsDialog, AnInterruptIsAnsweredAsCancel) {
  // In a child process: the first signal is kept for the process's whole life.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With the handlers installed and SIGTERM already raised, the dialog must end as cancel despite
  // the "ok" script; the child exits 0 only when the result is 2, the settings are untouched and
  // the picture is released.
  EXPECT_EXIT(
      {
        tolvanne::win32::installInterruptHandlers();
        std::raise(SIGTERM);
        INT_PTR result = run("ok", "fullscreen,aa-off");
        bool untouched = settings.windowed == 1 && settings.antiAlias == 1;
        bool closed = context.startPicture == nullptr && context.pictureDC == nullptr;
        std::exit(result == 2 && untouched && closed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SettingsDialog, WithoutMultisamplingBothAntiAliasRadiosAreDisabledAndStayAsSet) {
  // A multisample maximum of "0" disables both anti-aliasing radios; the "aa-off" choice then
  // clicks a disabled radio.
  EXPECT_EQ(run("ok", "aa-off", "0"), 1);
  ASSERT_TRUE(firstPaint.seen);
  EXPECT_FALSE(firstPaint.antiAliasOnEnabled);
  EXPECT_FALSE(firstPaint.antiAliasOffEnabled);
  EXPECT_TRUE(firstPaint.antiAliasOnChecked);
  EXPECT_FALSE(firstPaint.antiAliasOffChecked);
  // The click on the disabled radio changed nothing.
  EXPECT_EQ(settings.antiAlias, 1);
}

TEST_F(SettingsDialog, TheStandardIdsOfEnterAndEscDoNotEndIt) {
  sendStandardIds = true;
  // Once the standard ids are ignored, the "ok" answer still ends the dialog with 1 and applies
  // the full-screen choice.
  INT_PTR result = run("ok", "fullscreen");
  sendStandardIds = false;
  EXPECT_FALSE(endedByStandardIds);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(settings.windowed, 0);
}

}  // namespace
