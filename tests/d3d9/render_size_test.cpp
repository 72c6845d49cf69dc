// A device that renders at another size than its 800 x 600 coordinates: the picture
// centred at its aspect in black bars, clears, viewports and pre-transformed quads
// scaled into it, and captures at the render size.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/d3d9/device_queries.h"
#include "platform/win32/test_controls.h"
#include "tests/d3d9/device_test.h"
#include "tests/support/headless_device.h"
#include "tests/support/png_image.h"
#include "tests/support/temp_dir.h"

namespace tolvanne::test {
namespace {

// The bars: black (their alpha is the back buffer's first, of no meaning in an X8R8G8B8
// buffer).
void expectBar(const Image& image, int x, int y) {
  Rgba pixel = image.at(x, y);
  EXPECT_TRUE(pixel.r == 0 && pixel.g == 0 && pixel.b == 0)
      << "at " << x << ", " << y << ": " << int{pixel.r} << " " << int{pixel.g} << " "
      << int{pixel.b};
}

class RenderSizeTest : public ::testing::Test {
 protected:
  // A device of 800 x 600 coordinates rendering at width x height.
  void make(int width, int height) {
    d3d9::setRenderSize(width, height);
    std::string error;
    device_ = HeadlessDevice::create({}, &error);
    d3d9::setRenderSize(0, 0);
    ASSERT_TRUE(device_) << error;
    IDirect3DDevice9* d = device_->device();
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetFVF(kScreenFvf);
  }

  void TearDown() override {
    unsetenv("TOLVANNE_CAPTURE");
    unsetenv("TOLVANNE_CAPTURE_FRAMES");
    win32::reloadTestControls();
    device_.reset();
  }

  IDirect3DDevice9* device() { return device_->device(); }
  Image readBack() { return imageOf(d3d9::readBackBuffer(device())); }

  void drawRect(float left, float top, float right, float bottom, D3DCOLOR colour) {
    ScreenVertex quad[4] = {{left, top, 0, 1, colour, 0, 0},
                            {right, top, 0, 1, colour, 1, 0},
                            {right, bottom, 0, 1, colour, 1, 1},
                            {left, bottom, 0, 1, colour, 0, 1}};
    device()->BeginScene();
    EXPECT_EQ(device()->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ScreenVertex)), D3D_OK);
    device()->EndScene();
  }

  std::unique_ptr<HeadlessDevice> device_;
};

TEST_F(RenderSizeTest, TheBackBufferHasTheRenderSizeAndTheCoordinatesStay800x600) {
  make(1920, 1080);
  d3d9::RenderTarget target = d3d9::renderTarget(device());
  EXPECT_EQ(target.width, 1920);
  EXPECT_EQ(target.height, 1080);
  EXPECT_EQ(target.pictureX, 240);
  EXPECT_EQ(target.pictureY, 0);
  EXPECT_EQ(target.pictureWidth, 1440);
  EXPECT_EQ(target.pictureHeight, 1080);
  D3DPRESENT_PARAMETERS params = d3d9::presentationParameters(device());
  EXPECT_EQ(params.BackBufferWidth, 800u);
  EXPECT_EQ(params.BackBufferHeight, 600u);
  // The system's viewport is the device's whole area, as at 800 x 600.
  D3DVIEWPORT9 viewport = {0, 0, 800, 600, 0.0f, 1.0f};
  EXPECT_EQ(device()->SetViewport(&viewport), D3D_OK);
  D3DVIEWPORT9 read = {};
  device()->GetViewport(&read);
  EXPECT_EQ(read.Width, 800u);
  Image image = readBack();
  EXPECT_EQ(image.width, 1920);
  EXPECT_EQ(image.height, 1080);
}

TEST_F(RenderSizeTest, ClearsFillThePictureAndLeaveTheBarsBlack) {
  make(1920, 1080);
  device()->Clear(0, nullptr, D3DCLEAR_TARGET, kRed, 1.0f, 0);
  Image image = readBack();
  expectPixel(image, 240, 0, kRedPixel);
  expectPixel(image, 1679, 1079, kRedPixel);
  expectBar(image, 239, 540);
  expectBar(image, 1680, 540);
  expectBar(image, 0, 0);

  // A viewport's clear covers its own part of the picture; a rectangle's, its own.
  D3DVIEWPORT9 quarter = {400, 300, 400, 300, 0.0f, 1.0f};
  device()->SetViewport(&quarter);
  device()->Clear(0, nullptr, D3DCLEAR_TARGET, kBlue, 1.0f, 0);
  D3DRECT rect = {0, 0, 10, 10};
  D3DVIEWPORT9 whole = {0, 0, 800, 600, 0.0f, 1.0f};
  device()->SetViewport(&whole);
  device()->Clear(1, &rect, D3DCLEAR_TARGET, kGreen, 1.0f, 0);
  image = readBack();
  expectPixel(image, 960, 540, kBluePixel);
  expectPixel(image, 1679, 1079, kBluePixel);
  expectPixel(image, 959, 540, kRedPixel);
  expectPixel(image, 960, 539, kRedPixel);
  expectPixel(image, 240, 0, kGreenPixel);
  expectPixel(image, 257, 17, kGreenPixel);  // 10 device pixels are 18 here
  expectPixel(image, 258, 18, kRedPixel);
  expectBar(image, 239, 0);
}

TEST_F(RenderSizeTest, PreTransformedQuadsCoverTheirScaledPixels) {
  make(1920, 1080);
  D3DVIEWPORT9 viewport = {0, 0, 800, 600, 0.0f, 1.0f};
  device()->SetViewport(&viewport);
  device()->Clear(0, nullptr, D3DCLEAR_TARGET, kBlue, 1.0f, 0);
  // Device pixels 100..199 x 100..149 (edges at half pixels, as a sprite's): target
  // columns 420..599, rows 180..269.
  drawRect(99.5f, 99.5f, 199.5f, 149.5f, kGreen);
  // The picture's own quad covers it to the edge, not a pixel of the bars.
  drawRect(-0.5f, 589.5f, 799.5f, 599.5f, kRed);
  Image image = readBack();
  expectPixel(image, 420, 180, kGreenPixel);
  expectPixel(image, 599, 269, kGreenPixel);
  expectPixel(image, 419, 180, kBluePixel);
  expectPixel(image, 420, 179, kBluePixel);
  expectPixel(image, 600, 269, kBluePixel);
  expectPixel(image, 599, 270, kBluePixel);
  expectPixel(image, 240, 1079, kRedPixel);
  expectPixel(image, 1679, 1062, kRedPixel);
  expectBar(image, 239, 1079);
  expectBar(image, 1680, 1079);
  expectPixel(image, 1679, 1061, kBluePixel);
}

TEST_F(RenderSizeTest, ATallerShapePutsTheBarsAboveAndBelow) {
  make(1280, 1024);
  device()->Clear(0, nullptr, D3DCLEAR_TARGET, kRed, 1.0f, 0);
  drawRect(-0.5f, -0.5f, 9.5f, 9.5f, kGreen);
  Image image = readBack();
  expectBar(image, 0, 31);
  expectPixel(image, 0, 32, kGreenPixel);
  expectPixel(image, 15, 47, kGreenPixel);  // 10 device pixels are 16 here
  expectPixel(image, 16, 48, kRedPixel);
  expectPixel(image, 1279, 991, kRedPixel);
  expectBar(image, 1279, 992);
}

TEST_F(RenderSizeTest, CapturesHaveTheRenderSize) {
  make(1920, 1080);
  TempDir dir;
  std::int64_t next = win32::presentedFrames() + 1;
  setenv("TOLVANNE_CAPTURE", dir.path().c_str(), 1);
  setenv("TOLVANNE_CAPTURE_FRAMES", std::to_string(next).c_str(), 1);
  win32::reloadTestControls();
  device()->Clear(0, nullptr, D3DCLEAR_TARGET, kRed, 1.0f, 0);
  ASSERT_EQ(device()->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(next));
  RgbaImage frame = readImage(dir.path() / name);
  ASSERT_EQ(frame.width, 1920);
  ASSERT_EQ(frame.height, 1080);
  EXPECT_EQ(frame.at(240, 0)[0], 255);
  EXPECT_EQ(frame.at(239, 0)[0], 0);
}

}  // namespace
}  // namespace tolvanne::test
