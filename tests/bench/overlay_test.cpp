// The sprite quad, the score overlay and the fades, drawn on the real driver and read
// back from the back buffer.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "app/session.h"
#include "bench/score_overlay.h"
#include "platform/d3d9/device_queries.h"
#include "render/sprite.h"
#include "tests/app/app_fixture.h"
#include "tests/support/minimal_content.h"

namespace {

using Pixel = std::array<std::uint8_t, 3>;

// In ARGB this is red 0x10, green 0x20 and blue 0x30, so kClearPixel is what any untouched pixel
// reads back as.
constexpr D3DCOLOR kClearColour = 0xFF102030;
constexpr Pixel kClearPixel = {0x10, 0x20, 0x30};

// Makes a managed A8R8G8B8 texture with one level and fills it through argbAt. It returns nullptr
// when creation fails. Otherwise the caller owns the texture and must Release it.
IDirect3DTexture9* makeTexture(IDirect3DDevice9* device, UINT edgeW, UINT edgeH,
                               const std::function<std::uint32_t(int, int)>& argbAt) {
  IDirect3DTexture9* texture = nullptr;
  if (device->CreateTexture(edgeW, edgeH, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                            nullptr) != D3D_OK) {
    return nullptr;
  }
  D3DLOCKED_RECT locked = {};
  texture->LockRect(0, &locked, nullptr, 0);
  for (UINT y = 0; y < edgeH; ++y) {
    // Rows are stepped by locked.Pitch rather than edgeW * 4, since a locked row can be longer
    // than its texels.
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.pBits) +
                                                 y * static_cast<UINT>(locked.Pitch));
    for (UINT x = 0; x < edgeW; ++x) row[x] = argbAt(static_cast<int>(x), static_cast<int>(y));
  }
  texture->UnlockRect(0);
  return texture;
}

std::uint32_t argb(Pixel rgb, std::uint8_t alpha = 255) {
  // Packs alpha, red, green and blue from the high byte down. argb({0x10, 0x20, 0x30}) gives
  // 0xFF102030, which is kClearColour.
  return (static_cast<std::uint32_t>(alpha) << 24) | (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
}

class Overlay : public testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own device from startDevice(0). TearDown releases it only when start-up
    // succeeded.
    app_ = tolvanne::test::startDevice(0);
    ASSERT_TRUE(app_);
    device_ = app_->device;
  }
  void TearDown() override {
    if (app_) releaseAll(app_.get());
  }

  // Clears, runs `draw` in a scene with the overlay's states, and reads the frame back.
  tolvanne::d3d9::BackBufferImage frame(const std::function<void()>& draw) {
    // Colour and depth are cleared every frame. Depth testing and multisampling are turned off so
    // drawn pixels come out exact and comparable. The back buffer is read after EndScene, with no
    // Present.
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColour, 1.0f, 0);
    device_->BeginScene();
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device_->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
    draw();
    device_->EndScene();
    return tolvanne::d3d9::readBackBuffer(device_);
  }

  static Pixel at(const tolvanne::d3d9::BackBufferImage& image, int x, int y) {
    // The image is read as four bytes per pixel in rows of image.width pixels, and the first three
    // bytes are returned as red, green and blue.
    const std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
    return {p[0], p[1], p[2]};
  }

  std::unique_ptr<AppState> app_;
  IDirect3DDevice9* device_ = nullptr;
};

TEST_F(Overlay, SpriteShowsEveryTexelOnItsOwnPixel) {
  // Each texel of a 1024 x 1024 texture has a colour of its own.
  auto texel = [](int x, int y) -> Pixel {
    // Red holds x's low byte and green y's low byte, and blue packs the high bits of both. For
    // example, texel (513, 300) is (1, 44, 0x21). So a pixel shifted by even one texel reads back
    // a different colour.
    return {static_cast<std::uint8_t>(x & 0xFF), static_cast<std::uint8_t>(y & 0xFF),
            static_cast<std::uint8_t>(((x >> 8) << 4) | (y >> 8))};
  };
  IDirect3DTexture9* texture =
      makeTexture(device_, 1024, 1024, [&](int x, int y) { return argb(texel(x, y)); });
  ASSERT_NE(texture, nullptr);
  // An 800 x 600 source drawn at the origin is expected to map each texel to exactly one pixel.
  const RECT source = {0, 0, 800, 600};
  int drawn = 0;
  auto image = frame([&] { drawn = drawSprite(&source, 0xFFFFFFFF, device_, texture, 1, 0, 0); });
  EXPECT_EQ(drawn, 1);
  ASSERT_EQ(image.width, 800);
  int wrong = 0;
  for (int y = 0; y < 600; ++y) {
    for (int x = 0; x < 800; ++x) {
      // Every wrong pixel is counted, but only the first five are reported, to keep a broken
      // mapping from flooding the output.
      if (at(image, x, y) != texel(x, y) && ++wrong <= 5) {
        ADD_FAILURE() << "pixel " << x << ", " << y;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  texture->Release();
}

TEST_F(Overlay, NullRectangleDrawsTheWholeTextureAtItsSize) {
  IDirect3DTexture9* white = makeTexture(device_, 512, 256, [](int, int) { return 0xFFFFFFFFu; });
  ASSERT_NE(white, nullptr);
  // With no rectangle, the whole 512 x 256 texture is drawn at (10, 20), covering x 10..521 and y
  // 20..275. The checks sit on those corners and one pixel outside them.
  auto image = frame([&] { drawSprite(nullptr, 0xFFFFFFFF, device_, white, 1, 10, 20); });
  const Pixel whitePixel = {255, 255, 255};
  for (auto [x, y] : {std::pair{10, 20}, {521, 20}, {10, 275}, {521, 275}}) {
    EXPECT_EQ(at(image, x, y), whitePixel) << x << ", " << y;
  }
  for (auto [x, y] : {std::pair{9, 20}, {10, 19}, {522, 20}, {10, 276}, {522, 276}}) {
    EXPECT_EQ(at(image, x, y), kClearPixel) << x << ", " << y;
  }
  white->Release();
}

TEST_F(Overlay, BindFlagZeroSizesFromTheGivenTextureAndSamplesTheBoundOne) {
  const Pixel red = {255, 0, 0};
  IDirect3DTexture9* bound = makeTexture(device_, 256, 256, [&](int, int) { return argb(red); });
  IDirect3DTexture9* given = makeTexture(device_, 64, 64, [](int, int) { return 0xFF00FF00u; });
  ASSERT_TRUE(bound && given);
  int nullResult = -1;
  auto image = frame([&] {
    device_->SetTexture(0, bound);
    // A null texture returns 0 and draws nothing, leaving the red binding in place for the next
    // call.
    nullResult = drawSprite(nullptr, 0xFFFFFFFF, device_, nullptr, 1, 0, 0);
    // With the flag at 0, the size comes from given (64 x 64) but the colour from the bound red
    // texture. Red therefore fills x and y 100..163, and x 164 is clear.
    drawSprite(nullptr, 0xFFFFFFFF, device_, given, 0, 100, 100);
  });
  EXPECT_EQ(nullResult, 0);  // and the binding stayed
  EXPECT_EQ(at(image, 100, 100), red);
  EXPECT_EQ(at(image, 163, 163), red);
  EXPECT_EQ(at(image, 164, 163), kClearPixel);
  EXPECT_EQ(at(image, 0, 0), kClearPixel);  // the null texture drew nothing
  bound->Release();
  given->Release();
}

class ScoreOverlay : public Overlay {
 protected:
  void SetUp() override {
    Overlay::SetUp();
    if (!app_) return;
    // Only ten cells of 14 x 18 texels are opaque, starting at (91, 172), with digit d at x = 91 +
    // 14d. Everything else has zero alpha.
    app_->chipTexture = makeTexture(device_, 512, 256, [](int x, int y) -> std::uint32_t {
      if (y >= 172 && y < 190 && x >= 91 && x < 231) {
        return argb(tolvanne::test::digitColour((x - 91) / 14));
      }
      return 0;  // transparent: discarded by the alpha test
    });
    ASSERT_NE(app_->chipTexture, nullptr);
  }

  tolvanne::d3d9::BackBufferImage overlay() {
    return frame([&] {
      // The chip texture is bound first, since the overlay draws its digits from whatever texture
      // is bound.
      device_->SetTexture(0, app_->chipTexture);
      drawScoreOverlay(app_.get());
    });
  }

  // Six places of a row: the digit expected at each, or -1 for an untouched place.
  void expectRow(const tolvanne::d3d9::BackBufferImage& image, int y, std::array<int, 6> places) {
    for (int pos = 5; pos >= 0; --pos) {
      // Places run left to right in the array. The rightmost place (pos 0) is at x 776 and the
      // leftmost (pos 5) at 706. Each cell is checked at two corners and near its middle.
      int x = 776 - 14 * pos;
      int digit = places[static_cast<std::size_t>(5 - pos)];
      Pixel expected = digit < 0 ? kClearPixel : Pixel(tolvanne::test::digitColour(digit));
      for (auto [dx, dy] : {std::pair{0, 0}, {13, 17}, {7, 9}}) {
        EXPECT_EQ(at(image, x + dx, y + dy), expected)
            << "row y " << y << ", place x " << x << ", offset " << dx << "," << dy;
      }
    }
  }
};

TEST_F(ScoreOverlay, RowsShowTheirDigitsRightAlignedWithFallbackZeros) {
  struct Case {
    std::int32_t current;
    std::int32_t average;
    std::int32_t best;
    std::array<int, 6> currentRow;
    std::array<int, 6> averageRow;
    std::array<int, 6> bestRow;
  };
  // Rows sit at y 11, 31 and 51 for the current, average and best scores. A zero average or best
  // shows a single 0, while a zero current score draws no digit. 1234567 shows 234567.
  const Case cases[] = {
      {2, 0, 6000, {-1, -1, -1, -1, -1, 2}, {-1, -1, -1, -1, -1, 0}, {-1, -1, 6, 0, 0, 0}},
      {105, 1234567, 0, {-1, -1, -1, 1, 0, 5}, {2, 3, 4, 5, 6, 7}, {-1, -1, -1, -1, -1, 0}},
      // From 8 999 999 on, the six lowest digits as for smaller values.
      {0, 9123456, 100000, {-1, -1, -1, -1, -1, -1}, {1, 2, 3, 4, 5, 6}, {1, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    app_->currentScore = c.current;
    app_->averageScore = c.average;
    app_->bestScore = c.best;
    auto image = overlay();
    SCOPED_TRACE(testing::Message() << c.current << " / " << c.average << " / " << c.best);
    expectRow(image, 11, c.currentRow);
    expectRow(image, 31, c.averageRow);
    expectRow(image, 51, c.bestRow);
  }
}

// Per the cases, the quad fades from alpha 255 to 0 over the first second, is absent from 1000 to
// 32500 ms, then fades back in to 255 by 33500. The expected red channel is the grey 200 scaled by
// (255 - alpha) / 255 and rounded: alpha 127 gives (200 * 128 + 127) / 255 = 100.
TEST(Fade, AlphaFollowsTheFirstAndLastSecondOfThePass) {
  auto app = tolvanne::test::startDevice(0);
  ASSERT_TRUE(app);
  IDirect3DDevice9* device = app->device;
  app->backgroundTexture = makeTexture(device, 1024, 1024, [](int, int) { return 0xFFFFFFFFu; });
  ASSERT_NE(app->backgroundTexture, nullptr);
  struct Case {
    std::int32_t elapsed;
    int alpha;  // -1: no quad
  };
  for (Case c : {Case{0, 255}, Case{500, 127}, Case{999, 0}, Case{1000, -1}, Case{32500, -1},
                 Case{32501, 0}, Case{33000, 127}, Case{33500, 255}, Case{40000, 255}}) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFC8C8C8, 1.0f, 0);
    device->BeginScene();
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    drawFade(app.get(), c.elapsed);
    device->EndScene();
    auto image = tolvanne::d3d9::readBackBuffer(device);
    int expected = c.alpha < 0 ? 200 : (200 * (255 - c.alpha) + 127) / 255;
    for (auto [x, y] : {std::pair{0, 0}, {799, 599}, {400, 300}}) {
      // Only the red byte is checked, since the clear grey is equal in all three channels.
      int value = image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
      EXPECT_NEAR(value, expected, 1) << "elapsed " << c.elapsed << " at " << x << ", " << y;
    }
  }
  releaseAll(app.get());
}

}  // namespace
