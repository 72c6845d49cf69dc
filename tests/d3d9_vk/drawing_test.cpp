// Drawing through the device's built-in programs: clears and readback, where pixels land
// (centres, top-left origin and fill rule, winding, depth 0..1), texel-for-texel sprites,
// the alpha test and the blend modes of the scene.
#include <array>
#include <cmath>
#include <string>

#include "tests/d3d9_vk/vulkan_fixture.h"

namespace tolvanne::test {
namespace {

using namespace d3d9::vk;

// D3DCOLOR values are packed A8R8G8B8, while readBack's Rgba lists red, green, blue, alpha.
constexpr D3DCOLOR kRed = 0xFFFF0000;
constexpr D3DCOLOR kGreen = 0xFF00FF00;
constexpr D3DCOLOR kBlack = 0xFF000000;
constexpr Rgba kRedPixel = {255, 0, 0, 255};
constexpr Rgba kGreenPixel = {0, 255, 0, 255};
constexpr Rgba kBlackPixel = {0, 0, 0, 255};

struct PixelRect {
  int left, top, right, bottom;  // right and bottom exclusive
};

// The rectangle's first and last rows and columns are covered, their neighbours are not.
void expectCoverage(const Image& image, const PixelRect& r, Rgba inside, Rgba outside) {
  // Only the four corners and the eight pixels just outside them are checked, which is enough to
  // catch an edge that is one pixel off.
  int lastX = r.right - 1;
  int lastY = r.bottom - 1;
  for (auto [x, y] : {std::array{r.left, r.top}, std::array{lastX, r.top},
                      std::array{r.left, lastY}, std::array{lastX, lastY}}) {
    expectPixel(image, x, y, inside);
  }
  // Neighbours outside the image are skipped, so a rectangle touching the border, such as {0, 0,
  // 800, 600}, checks only its inner sides.
  auto outsideAt = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < image.width && y < image.height) expectPixel(image, x, y, outside);
  };
  outsideAt(r.left - 1, r.top);
  outsideAt(r.right, r.top);
  outsideAt(r.left, r.top - 1);
  outsideAt(r.left, r.bottom);
  outsideAt(r.left - 1, lastY);
  outsideAt(r.right, lastY);
  outsideAt(lastX, r.top - 1);
  outsideAt(lastX, r.bottom);
}

class VulkanDrawing : public VulkanTest {};

TEST_F(VulkanDrawing, ClearsReadBackAsRgbaRowsTopFirst) {
  // 0 gives a single-sampled target and 4 a multisampled one, so readback is tried from both.
  for (int samples : {0, 4}) {
    SCOPED_TRACE(std::to_string(samples) + " samples");
    ASSERT_TRUE(makeTarget({64, 48, samples, true}));
    Image fresh = readBack();
    ASSERT_EQ(fresh.pixels.size(), 64u * 48u * 4u);
    // A new target reads as transparent black before any clear.
    expectPixel(fresh, 0, 0, {0, 0, 0, 0});
    expectPixel(fresh, 63, 47, {0, 0, 0, 0});
    // 0x80102030 is alpha 0x80 with red, green and blue 0x10, 0x20 and 0x30, which readBack
    // returns in RGBA order.
    clear(0x80102030);
    // clearRect's right and bottom are exclusive, as in PixelRect: columns 2 to 4, rows 1 and 2.
    clearRect(kRed, 2, 1, 5, 3);
    Image image = readBack();
    expectPixel(image, 0, 0, {0x10, 0x20, 0x30, 0x80});
    expectPixel(image, 63, 47, {0x10, 0x20, 0x30, 0x80});
    expectCoverage(image, {2, 1, 5, 3}, kRedPixel, {0x10, 0x20, 0x30, 0x80});
  }
}

TEST_F(VulkanDrawing, PretransformedQuadCoversThePixelsWhoseCentresItHolds) {
  ASSERT_TRUE(makeTarget({800, 600, 0, true}));
  // A 10x10 block, the whole target, single pixels at both corners and a one-column strip: edges
  // on integer coordinates must cover exactly right - left columns and bottom - top rows.
  constexpr PixelRect kRects[] = {
      {10, 5, 20, 15}, {0, 0, 800, 600}, {0, 0, 1, 1}, {799, 599, 800, 600}, {333, 17, 334, 480},
  };
  for (const PixelRect& r : kRects) {
    SCOPED_TRACE(std::to_string(r.left) + "," + std::to_string(r.top) + " - " +
                 std::to_string(r.right) + "," + std::to_string(r.bottom));
    clear(kBlack);
    drawRect(static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
             static_cast<float>(r.bottom), kRed, key());
    expectCoverage(readBack(), r, kRedPixel, kBlackPixel);
  }
}

TEST_F(VulkanDrawing, SpriteSamplesOneTexelPerPixel) {
  // 4 x 4 texels, each its own colour; the sprite's coordinates run from texel centre to
  // texel centre as the system's sprite quad gives them.
  Texture texture;
  std::string error;
  ASSERT_TRUE(createTexture(context_, 4, 4, 1, false, &texture, &error)) << error;
  std::uint8_t texels[4 * 4 * 4];
  for (int i = 0; i < 16; ++i) {
    // Texels are stored blue, green, red, alpha, so the expected Rgba below takes bytes 2, 1 and
    // 0.
    texels[4 * i] = static_cast<std::uint8_t>(16 * i);            // blue
    texels[4 * i + 1] = static_cast<std::uint8_t>(255 - 16 * i);  // green
    texels[4 * i + 2] = static_cast<std::uint8_t>(i % 4 * 60);    // red
    texels[4 * i + 3] = 255;
  }
  ASSERT_TRUE(uploadTexture(context_, texture, 0, 0, 0, 4, 4, texels, 16, &error)) << error;
  useTexture(&texture);
  clear(kBlack);
  // Half a texel in normalized units, 0.5 / 4. One pixel step moves u by 1 / 4, a whole texel, so
  // the four pixels land on the four texel centres.
  const float half = 0.5f / 4;
  draw(D3DPT_TRIANGLEFAN,
       {{20, 10, 0, 1, 0xFFFFFFFF, half, half},
        {24, 10, 0, 1, 0xFFFFFFFF, 1 + half, half},
        {24, 14, 0, 1, 0xFFFFFFFF, 1 + half, 1 + half},
        {20, 14, 0, 1, 0xFFFFFFFF, half, 1 + half}},
       key());
  Image image = readBack();
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      int i = 4 * y + x;
      expectPixel(image, 20 + x, 10 + y,
                  {texels[4 * i + 2], texels[4 * i + 1], texels[4 * i], 255});
    }
  }
  // Pixel 19 is just left of the quad, and pixel 24 is just past its exclusive right edge at 24.
  expectPixel(image, 19, 10, kBlackPixel);
  expectPixel(image, 24, 13, kBlackPixel);
  useTexture(nullptr);
  // Frames still in flight may read the texture, so they are waited for before it is destroyed.
  waitForFrames(context_, frames_);
  destroyTexture(context_, &texture);
}

TEST_F(VulkanDrawing, CullingFollowsTheWindingOnScreen) {
  // Clockwise on screen (y grows downwards): right, then down-left.
  const std::vector<ScreenVertex> clockwise = {
      {10, 10, 0, 1, kRed, 0, 0}, {40, 10, 0, 1, kRed, 0, 0}, {10, 40, 0, 1, kRed, 0, 0}};
  const std::vector<ScreenVertex> counterClockwise = {clockwise[0], clockwise[2], clockwise[1]};
  struct Case {
    const char* name;
    const std::vector<ScreenVertex>* triangle;
    DWORD cull;
    bool drawn;
  };
  // D3DCULL_CCW, the D3D9 default, removes counter-clockwise triangles, CW removes clockwise ones,
  // and NONE keeps both.
  for (const Case& c : {Case{"clockwise, CCW", &clockwise, D3DCULL_CCW, true},
                        Case{"counter-clockwise, CCW", &counterClockwise, D3DCULL_CCW, false},
                        Case{"counter-clockwise, NONE", &counterClockwise, D3DCULL_NONE, true},
                        Case{"clockwise, CW", &clockwise, D3DCULL_CW, false},
                        Case{"counter-clockwise, CW", &counterClockwise, D3DCULL_CW, true}}) {
    SCOPED_TRACE(c.name);
    clear(kBlack);
    PipelineKey state = key();
    state.cull = static_cast<std::uint8_t>(c.cull);
    draw(D3DPT_TRIANGLELIST, *c.triangle, state);
    // (15, 15) lies inside the triangle (10,10), (40,10), (10,40), since 15 + 15 is under 50.
    expectPixel(readBack(), 15, 15, c.drawn ? kRedPixel : kBlackPixel);
  }
}

TEST_F(VulkanDrawing, DepthRunsFromZeroToOneAndClipsOutside) {
  PipelineKey state = key();
  state.depthTest = 1;
  state.depthWrite = 1;
  state.depthFunc = D3DCMP_LESSEQUAL;
  // Depth starts at 0.6 everywhere, so with LESSEQUAL a quad passes only at z up to 0.6, or up to
  // what an earlier quad wrote there.
  clear(kBlack, true, 0.6f);
  drawRect(0, 0, 10, 10, kRed, state, 0.5f);     // nearer than the clear: drawn
  drawRect(10, 0, 20, 10, kRed, state, 0.7f);    // farther: not drawn
  drawRect(20, 0, 30, 10, kRed, state, -0.05f);  // before the near plane: clipped
  drawRect(30, 0, 40, 10, kRed, state, 1.05f);   // past the far plane: clipped
  drawRect(0, 0, 5, 10, kGreen, state, 0.55f);   // behind the first quad: hidden
  drawRect(5, 0, 10, 10, kGreen, state, 0.45f);  // in front of it: drawn
  PipelineKey noTest = key();
  noTest.depthTest = 0;
  noTest.depthWrite = 1;  // no test: no depth written either
  drawRect(40, 0, 50, 10, kGreen, noTest, 0.1f);
  // The green quad at 0.1 wrote no depth, so red at 0.5 still passes against the cleared 0.6 and
  // covers it.
  drawRect(40, 0, 50, 10, kRed, state, 0.5f);
  Image image = readBack();
  expectPixel(image, 2, 5, kRedPixel);
  expectPixel(image, 7, 5, kGreenPixel);
  expectPixel(image, 15, 5, kBlackPixel);
  expectPixel(image, 25, 5, kBlackPixel);
  expectPixel(image, 35, 5, kBlackPixel);
  expectPixel(image, 45, 5, kRedPixel);
}

TEST_F(VulkanDrawing, AlphaTestGreaterDiscardsColourAndDepth) {
  PipelineKey state = key();
  state.alphaFunc = D3DCMP_GREATER;
  state.alphaRef = 0;
  state.depthTest = 1;
  state.depthWrite = 1;
  state.depthFunc = D3DCMP_LESSEQUAL;
  clear(kBlack, true, 1.0f);
  drawRect(0, 0, 10, 10, 0x00FF0000, state, 0.2f);   // alpha 0: nothing written
  drawRect(10, 0, 20, 10, 0x01FF0000, state, 0.2f);  // alpha 1/255 passes
  drawRect(0, 0, 20, 10, kGreen, state, 0.5f);       // behind the second quad only
  PipelineKey reference = state;
  reference.alphaRef = 0x80;
  drawRect(20, 0, 30, 10, 0x80FF0000, reference, 0.2f);  // 128 is not greater than 128
  drawRect(30, 0, 40, 10, 0x81FF0000, reference, 0.2f);
  Image image = readBack();
  // Green at x 5 shows that the discarded alpha-0 quad wrote no depth; red with alpha 1 at x 15
  // shows that the passing quad kept both its colour and its depth of 0.2, which hid the green.
  expectPixel(image, 5, 5, kGreenPixel);
  expectPixel(image, 15, 5, {255, 0, 0, 1});
  expectPixel(image, 25, 5, kBlackPixel);
  expectPixel(image, 35, 5, {255, 0, 0, 0x81});
}

// The seven (source, destination) blend factor pairs of the scene's blend modes.
TEST_F(VulkanDrawing, BlendModesOfTheSceneMixAsD3D9Does) {
  struct Mode {
    DWORD source;
    DWORD destination;
  };
  const Mode modes[] = {
      {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}, {D3DBLEND_SRCALPHA, D3DBLEND_ONE},
      {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO},       {D3DBLEND_INVDESTCOLOR, D3DBLEND_INVSRCCOLOR},
      {D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR},      {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR},
      {D3DBLEND_DESTCOLOR, D3DBLEND_ONE},
  };
  // Source alpha 0.6 and destination alpha 0.4. Alpha is blended with the same factors as colour,
  // as channel 3 of the loop below.
  const std::array<float, 4> source = {0.8f, 0.4f, 0.2f, 0.6f};
  const std::array<float, 4> destination = {0.2f, 0.5f, 0.9f, 0.4f};
  // Gives each D3D9 blend factor per channel; -1 is returned only for factors outside the seven
  // modes.
  auto factor = [&](DWORD which, int channel) {
    float a = source[3];
    switch (which) {
      case D3DBLEND_ZERO:
        return 0.0f;
      case D3DBLEND_ONE:
        return 1.0f;
      case D3DBLEND_SRCALPHA:
        return a;
      case D3DBLEND_INVSRCALPHA:
        return 1 - a;
      case D3DBLEND_INVSRCCOLOR:
        return 1 - source[channel];
      case D3DBLEND_DESTCOLOR:
        return destination[channel];
      case D3DBLEND_INVDESTCOLOR:
        return 1 - destination[channel];
      default:
        return -1.0f;
    }
  };
  // Clamps, then rounds to the nearest byte: 0.6 * 255 = 153 and 0.5 * 255 = 127.5, which rounds
  // to 128.
  auto byte = [](float value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255));
  };
  // The source comes out as 0x99CC6633 and the destination below as 0x663380E6.
  D3DCOLOR sourceColour = D3DCOLOR(byte(source[3])) << 24 | D3DCOLOR(byte(source[0])) << 16 |
                          D3DCOLOR(byte(source[1])) << 8 | byte(source[2]);
  D3DCOLOR destinationColour = D3DCOLOR(byte(destination[3])) << 24 |
                               D3DCOLOR(byte(destination[0])) << 16 |
                               D3DCOLOR(byte(destination[1])) << 8 | byte(destination[2]);
  clear(destinationColour);
  for (std::size_t m = 0; m < std::size(modes); ++m) {
    PipelineKey state = key();
    state.blend = 1;
    state.sourceBlend = static_cast<std::uint8_t>(modes[m].source);
    state.destinationBlend = static_cast<std::uint8_t>(modes[m].destination);
    // Each mode gets its own 4-pixel column, so every quad blends over the untouched cleared
    // colour.
    float left = 4.0f * m;
    drawRect(left, 0, left + 4, 4, sourceColour, state);
  }
  Image image = readBack();
  for (std::size_t m = 0; m < std::size(modes); ++m) {
    SCOPED_TRACE("mode " + std::to_string(m + 1));
    std::array<std::uint8_t, 4> expected;
    for (int c = 0; c < 4; ++c) {
      // For mode 1, red: 0.8 * 0.6 + 0.2 * 0.4 = 0.56, which gives byte 143. The tolerance of 2
      // covers the gap between these float inputs and the byte colours actually drawn.
      expected[c] = byte(source[c] * factor(modes[m].source, c) +
                         destination[c] * factor(modes[m].destination, c));
    }
    // x = 4m + 1, y = 1 lies inside the mode's quad and clear of its edges.
    expectPixel(image, static_cast<int>(4 * m + 1), 1,
                {expected[0], expected[1], expected[2], expected[3]}, 2);
  }
}

TEST_F(VulkanDrawing, MultisampledTargetResolvesIntoThePicture) {
  ASSERT_TRUE(makeTarget({64, 64, 4, true}));
  clear(kBlack);
  drawRect(8, 8, 24, 24, kRed, key());
  // A diagonal edge: its pixels mix red and black once resolved.
  draw(D3DPT_TRIANGLELIST,
       {{32, 8, 0, 1, kRed, 0, 0}, {60, 8, 0, 1, kRed, 0, 0}, {32, 60, 0, 1, kRed, 0, 0}}, key());
  Image image = readBack();
  expectPixel(image, 16, 16, kRedPixel);
  expectPixel(image, 4, 4, kBlackPixel);
  int mixed = 0;
  for (int x = 32; x < 64; ++x) {
    Rgba p = image.at(x, 30);
    // A red channel strictly between 0 and 255 can only come from resolving samples that differ.
    mixed += p.r > 0 && p.r < 255;
  }
  EXPECT_GE(mixed, 1);
}

}  // namespace
}  // namespace tolvanne::test
