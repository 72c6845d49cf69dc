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

// The checkerboard scaled by 1.8 into a 1920 x 1080 frame at (240, 0), black around
// it: 9 x 9 pixels a block.
RgbaImage scaledChecker(std::uint8_t dark, std::uint8_t light) {
  RgbaImage image{1920, 1080, std::vector<std::uint8_t>(1920 * 1080 * 4, 0)};
  for (int y = 0; y < 1080; ++y) {
    for (int x = 240; x < 1680; ++x) {
      std::uint8_t v = (((x - 240) / 9 + y / 9) % 2) ? light : dark;
      std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * 1920 + x) * 4];
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  }
  return image;
}

TEST(ReferenceCompare, APictureOfAnotherSizeIsAveragedTo800x600) {
  // At 800 x 600 it is a copy.
  const RgbaImage frame = checkerFrame(40, 200);
  RgbaImage same = pictureAtFrameSize(frame, 0, 0, 800, 600);
  EXPECT_EQ(same.rgba, frame.rgba);

  // 1.8 times as large inside black bars: each reduced block is one checker block again.
  RgbaImage large = pictureAtFrameSize(scaledChecker(40, 200), 240, 0, 1440, 1080);
  ASSERT_EQ(large.width, kFrameWidth);
  ASSERT_EQ(large.height, kFrameHeight);
  EXPECT_EQ(reduceFrame(large).rgba, reduceFrame(frame).rgba);
  EXPECT_TRUE(compareWithReference(large, reduceFrame(frame)).matches());
  // Output pixel 4 covers source 7.2 to 9 (the end of the first block), 5 the next 1.8.
  EXPECT_EQ(large.at(4, 0)[0], 40);
  EXPECT_EQ(large.at(5, 0)[0], 200);
  EXPECT_EQ(large.at(3, 3)[3], 255);

  // Twice as large: 2 x 2 averages, rounded.
  RgbaImage twice{1600, 1200, std::vector<std::uint8_t>(1600 * 1200 * 4, 255)};
  twice.rgba[0] = 0;  // of (0, 0), (1, 0), (0, 1), (1, 1): 0, 255, 255, 255
  EXPECT_EQ(pictureAtFrameSize(twice, 0, 0, 1600, 1200).at(0, 0)[0], 191);

  // 1.5 times as large: output pixel 0 covers source 0 and half of source 1.
  RgbaImage half{1200, 900, std::vector<std::uint8_t>(1200 * 900 * 4, 255)};
  for (int y = 0; y < 900; ++y) half.rgba[static_cast<std::size_t>(y) * 1200 * 4] = 0;
  RgbaImage fromHalf = pictureAtFrameSize(half, 0, 0, 1200, 900);
  EXPECT_EQ(fromHalf.at(0, 7)[0], 85);  // (0 + 0.5 x 255) / 1.5
  EXPECT_EQ(fromHalf.at(1, 7)[0], 255);

  // Rectangles that leave the image, or are below 160 x 120, give nothing.
  EXPECT_EQ(pictureAtFrameSize(frame, 1, 0, 800, 600).width, 0);
  EXPECT_EQ(pictureAtFrameSize(frame, 0, 0, 159, 120).width, 0);
  EXPECT_EQ(pictureAtFrameSize(frame, -1, 0, 400, 300).width, 0);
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
