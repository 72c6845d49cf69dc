/*
 * Tests the virtual clock and the scripted Escape key, which environment variables drive once
 * reloadTestControls reads them, and a thread's exit code.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/win32/test_controls.h"
#include "platform/win32/win32.h"

namespace {

using tolvanne::win32::notePresent;
using tolvanne::win32::reloadTestControls;

class VirtualClock : public testing::Test {
 protected:
  // Unsets the variables and reloads, so later tests run on the default controls.
  void TearDown() override {
    unsetenv("TOLVANNE_CLOCK_STEP_MS");
    unsetenv("TOLVANNE_CLOCK_START");
    unsetenv("TOLVANNE_ESCAPE_AFTER_FRAMES");
    reloadTestControls();
  }
};

TEST_F(VirtualClock, AdvancesByTheStepAtEachPresentAndWraps) {
  setenv("TOLVANNE_CLOCK_STEP_MS", "335", 1);
  // If the clock first reads 4294967000, which is 296 below 2^32, one 335 ms step wraps it to 39
  // and a second step to 374. The unsigned differences still come out as 335 and 670.
  setenv("TOLVANNE_CLOCK_START", "4294967000", 1);
  reloadTestControls();
  DWORD first = timeGetTime();
  notePresent();
  DWORD second = timeGetTime();
  EXPECT_EQ(second - first, 335u);
  notePresent();
  DWORD third = timeGetTime();
  EXPECT_LT(third, first);  // wrapped
  EXPECT_EQ(static_cast<std::int32_t>(third - first), 670);
}

TEST_F(VirtualClock, EscapeReadsDownFromTheNthPresent) {
  std::int64_t now = tolvanne::win32::presentedFrames();
  // The frame count is absolute, so the threshold is set two presents past those already made in
  // this process.
  setenv("TOLVANNE_ESCAPE_AFTER_FRAMES", std::to_string(now + 2).c_str(), 1);
  reloadTestControls();
  EXPECT_EQ(GetKeyState(VK_ESCAPE) & 0x80, 0);
  notePresent();
  EXPECT_EQ(GetKeyState(VK_ESCAPE) & 0x80, 0);
  notePresent();
  EXPECT_NE(GetKeyState(VK_ESCAPE) & 0x80, 0);
  EXPECT_LT(GetKeyState(VK_ESCAPE), 0);  // high bit of the 16-bit value
}

DWORD answer(LPVOID param) { return *static_cast<DWORD*>(param); }

TEST(Threads, ExitCodeIsStillActiveUntilTheThreadReturns) {
  DWORD value = 42;
  HANDLE thread = CreateThread(nullptr, 0, answer, &value, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  DWORD code = STILL_ACTIVE;
  // Polls up to 500 times, 10 ms apart, for about five seconds.
  for (int i = 0; i < 500 && code == STILL_ACTIVE; ++i) {
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    if (code == STILL_ACTIVE) Sleep(10);
  }
  EXPECT_EQ(code, 42u);
  EXPECT_TRUE(CloseHandle(thread));
}

}  // namespace
