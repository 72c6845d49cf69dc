// The morph pulse in the real program: its first pulse starts on the fourth draw.
//
// At 300 ms a frame every frame after the first at least 300 ms past the last draw
// draws. With the clock starting at 0, frame 1 draws nothing (0 ms since the start),
// frames 2 to 5 are draws 1 to 4: the pulse rises on frame 5 and frame 6 shows the
// whole morph (weight 1), frame 7 none. Started at 300 instead, frame 1 is the first
// draw, so the same pulse peaks on frame 5 and frame 6 shows no morph. Both runs see
// the same pass times, so their frames differ by the morph alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/png_image.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tolvanne::test::buildDir;
using tolvanne::test::RgbaImage;
using tolvanne::test::TempDir;

// Frames 6 and 7 of a run of the default content at 300 ms a frame.
struct Frames {
  RgbaImage sixth;
  RgbaImage seventh;
};

Frames runFrom(const char* clockStart) {
  TempDir capture;
  tolvanne::test::ProgramResult run =
      tolvanne::test::runProgram(buildDir() / "tolvanne-bench", {},
                                 {{"SDL_VIDEODRIVER", "offscreen"},
                                  {"SDL_AUDIODRIVER", "dummy"},
                                  {"TOLVANNE_DIALOG", "ok"},
                                  {"TOLVANNE_CLOCK_STEP_MS", "300"},
                                  {"TOLVANNE_CLOCK_START", clockStart},
                                  {"TOLVANNE_ESCAPE_AFTER_FRAMES", "7"},
                                  {"TOLVANNE_CAPTURE", capture.path().string()},
                                  {"TOLVANNE_CAPTURE_FRAMES", "6,7"}},
                                 buildDir() / "data", 240);
  EXPECT_EQ(run.exitCode, 1) << run.standardError;
  return {tolvanne::test::readImage(capture.path() / "frame-000006.png"),
          tolvanne::test::readImage(capture.path() / "frame-000007.png")};
}

// Pixels whose colour differs by more than 24 in some channel.
int differingPixels(const RgbaImage& a, const RgbaImage& b) {
  int count = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        if (std::abs(a.at(x, y)[c] - b.at(x, y)[c]) > 24) {
          ++count;
          break;
        }
      }
    }
  }
  return count;
}

TEST(MorphPulseRun, FirstPulseStartsOnTheFourthDraw) {
  Frames fromZero = runFrom("0");
  Frames fromDraw = runFrom("300");
  for (const RgbaImage* frame :
       {&fromZero.sixth, &fromZero.seventh, &fromDraw.sixth, &fromDraw.seventh}) {
    ASSERT_EQ(frame->width, 800);
    ASSERT_EQ(frame->height, 600);
  }
  // Frame 6: the whole morph against none. Frame 7: no morph in either run.
  EXPECT_GT(differingPixels(fromZero.sixth, fromDraw.sixth), 500);
  EXPECT_LT(differingPixels(fromZero.seventh, fromDraw.seventh), 50);
}

}  // namespace
