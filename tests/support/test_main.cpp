// The main of every test suite: headless defaults (offscreen video over EGL, dummy
// audio) unless the environment already says otherwise. With the Vulkan validation layer
// on (TOLVANNE_VK_VALIDATION=1), every message it gives fails the test it came in, or the
// run when it came outside one.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/d3d9/device_queries.h"

namespace {

std::atomic<int> messagesOutsideTests{0};

void failOnValidationMessage(const char* message) {
  if (testing::UnitTest::GetInstance()->current_test_info()) {
    ADD_FAILURE() << "Vulkan validation: " << message;
  } else {
    ++messagesOutsideTests;
  }
}

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("TOLVANNE_BUILD_DIR", TOLVANNE_BUILD_DIR, 0);
  setenv("TOLVANNE_SOURCE_DIR", TOLVANNE_SOURCE_DIR, 0);
  tolvanne::d3d9::setValidationObserver(failOnValidationMessage);
  testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  if (messagesOutsideTests > 0) {
    std::fprintf(stderr, "%d Vulkan validation messages came outside the tests\n",
                 messagesOutsideTests.load());
    result = 1;
  }
  return result;
}
