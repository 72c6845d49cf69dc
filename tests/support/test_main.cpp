// The main of every test suite: headless defaults (offscreen video over EGL, dummy
// audio) unless the environment already says otherwise.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("TOLVANNE_BUILD_DIR", TOLVANNE_BUILD_DIR, 0);
  setenv("TOLVANNE_SOURCE_DIR", TOLVANNE_SOURCE_DIR, 0);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
