// The reduction and the tolerance of the reference comparison, at their edges; PNG files
// round trip.
#include "frame_check/reference_compare.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "frame_check/png_file.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tolvanne::framecheck;

// 5 x 5 blocks alternating dark and light, like a reduced picture of a checkerboard.
RgbaImage checkerFrame(std::uint8_t dark, std::uint8_t light) {
  RgbaImage frame{kFrameWidth, kFrameHeight,
                  std::vector<std::uint8_t>(kFrameWidth * kFrameHeight * 4, 255)};
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) {
      std::uint8_t v = ((x / 5 + y / 5) % 2) ? light : dark;
      std::uint8_t* p = &frame.rgba[(static_cast<std::size_t>(y) * kFrameWidth + x) * 4];
      p[0] = p[1] = p[2] = v;
    }
  }
  return frame;
}

TEST(ReferenceCompare, ReductionAveragesFiveByFiveBlocksRounded) {
  RgbaImage frame = checkerFrame(40, 200);
  // One block with 24 pixels at 0 and one at 13: 13 / 25 rounds to 1; all 13: 13.
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      std::uint8_t* p = &frame.rgba[(static_cast<std::size_t>(y) * kFrameWidth + x) * 4];
      p[0] = (x == 0 && y == 0) ? 13 : 0;
      p[1] = 13;
      p[2] = (x < 2) ? 255 : 0;  // 10 of 25 at 255: 102
    }
  }
  RgbaImage small = reduceFrame(frame);
  ASSERT_EQ(small.width, kReducedWidth);
  ASSERT_EQ(small.height, kReducedHeight);
  EXPECT_EQ(small.at(0, 0)[0], 1);
  EXPECT_EQ(small.at(0, 0)[1], 13);
  EXPECT_EQ(small.at(0, 0)[2], 102);
  EXPECT_EQ(small.at(1, 0)[0], 200);
  EXPECT_EQ(small.at(1, 1)[0], 40);
  EXPECT_EQ(small.at(159, 119)[3], 255);
  EXPECT_EQ(reduceFrame(RgbaImage{640, 480, std::vector<std::uint8_t>(640 * 480 * 4)}).width, 0);
}

TEST(ReferenceCompare, ToleranceEdges) {
  const RgbaImage frame = checkerFrame(40, 200);
  const RgbaImage reference = reduceFrame(frame);
  ReferenceComparison same = compareWithReference(frame, reference);
  EXPECT_TRUE(same.matches());
  EXPECT_EQ(same.meanDifference, 0);
  EXPECT_EQ(same.farPixelLimit, 288);  // 1.5% of 19 200

  auto shifted = [&](int by, int farCount) {
    RgbaImage changed = reference;
    for (std::size_t i = 0; i < changed.rgba.size(); i += 4) {
      for (int c = 0; c < 3; ++c)
        changed.rgba[i + c] = static_cast<std::uint8_t>(changed.rgba[i + c] + by);
    }
    for (int i = 0; i < farCount; ++i) changed.rgba[static_cast<std::size_t>(i) * 4] += 41;
    return compareWithReference(frame, changed);
  };
  EXPECT_TRUE(shifted(2, 0).matches());
  EXPECT_FALSE(shifted(3, 0).matches());  // a mean difference of 3 is too much
  ReferenceComparison fewFar = shifted(0, 287);
  EXPECT_EQ(fewFar.farPixels, 287);
  EXPECT_TRUE(fewFar.matches());
  EXPECT_FALSE(shifted(0, 288).matches());

  // One colour, or black, is never a match, even against itself.
  const RgbaImage flat = checkerFrame(120, 120);
  EXPECT_FALSE(compareWithReference(flat, reduceFrame(flat)).matches());
  const RgbaImage dark = checkerFrame(0, 40);
  EXPECT_FALSE(compareWithReference(dark, reduceFrame(dark)).matches());
  // A reference of another size is refused, not read past its end.
  ReferenceComparison small =
      compareWithReference(frame, RgbaImage{80, 60, std::vector<std::uint8_t>(80 * 60 * 4)});
  EXPECT_FALSE(small.referenceSized);
  EXPECT_FALSE(small.matches());
}

TEST(PngFile, RoundTripAndClearFailures) {
  tolvanne::test::TempDir dir;
  RgbaImage image{3, 2, {1,  2,  3,  255, 4,  5,  6,  128, 7,  8,  9,  0,
                         10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255}};
  std::string error;
  ASSERT_TRUE(writePng(dir.path() / "a.png", image, &error)) << error;
  RgbaImage read;
  ASSERT_TRUE(readPng(dir.path() / "a.png", &read, &error)) << error;
  EXPECT_EQ(read.width, 3);
  EXPECT_EQ(read.height, 2);
  EXPECT_EQ(read.rgba, image.rgba);

  EXPECT_FALSE(readPng(dir.path() / "missing.png", &read, &error));
  EXPECT_NE(error.find("missing.png"), std::string::npos) << error;
  std::FILE* junk = std::fopen((dir.path() / "junk.png").c_str(), "wb");
  std::fputs("not a picture", junk);
  std::fclose(junk);
  EXPECT_FALSE(readPng(dir.path() / "junk.png", &read, &error));
  EXPECT_FALSE(writePng(dir.path() / "no" / "such" / "dir.png", image, &error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
  EXPECT_FALSE(writePng(dir.path() / "b.png", RgbaImage{2, 2, {}}, &error));
}

}  // namespace
