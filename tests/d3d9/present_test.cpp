/*
 * Checks Present: frame capture to PNG under environment variables, the error printed when a
 * capture cannot be written, per-frame API call counts, refused presentation rectangles, and the
 * multisample limit along with a multisampled back buffer. The variables take effect only through
 * reloadTestControls, and TearDown clears them and reloads so each test starts from the defaults.
 * stb_image, compiled into this file as static, decodes the captured pictures.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32/test_controls.h"
#include "tests/d3d9/device_test.h"
#include "tests/support/temp_dir.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace tolvanne::test {
namespace {

class PresentTest : public DeviceTest {
 protected:
  void TearDown() override {
    unsetenv("TOLVANNE_CAPTURE");
    unsetenv("TOLVANNE_CAPTURE_FRAMES");
    unsetenv("TOLVANNE_MULTISAMPLE_MAX");
    win32::reloadTestControls();
  }

  static std::string frameFile(const TempDir& dir, std::int64_t frame) {
    char name[32];
    // Six digits, zero padded: frame 42 becomes frame-000042.png.
    std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(frame));
    return (dir.path() / name).string();
  }
};

TEST_F(PresentTest, CaptureWritesTheListedFrameAsPresented) {
  TempDir dir;
  // The number the next Present will take; only that frame is listed for capture.
  std::int64_t next = win32::presentedFrames() + 1;
  setenv("TOLVANNE_CAPTURE", dir.path().c_str(), 1);
  setenv("TOLVANNE_CAPTURE_FRAMES", std::to_string(next).c_str(), 1);
  win32::reloadTestControls();

  IDirect3DDevice9* d = device();
  d->Clear(0, nullptr, D3DCLEAR_TARGET, kBlue, 1.0f, 0);
  drawRect(0, 0, 10, 10, kRed);
  ASSERT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // A second Present, whose frame is not listed and must leave no file.
  d->Present(nullptr, nullptr, nullptr, nullptr);

  int width = 0;
  int height = 0;
  int channels = 0;
  // Passing 0 keeps the file's own channel count, which is checked as 3 below.
  stbi_uc* pixels = stbi_load(frameFile(dir, next).c_str(), &width, &height, &channels, 0);
  ASSERT_NE(pixels, nullptr) << "no " << frameFile(dir, next);
  // Copies the pixels before stb frees them.
  Image image = {width, height, channels, {pixels, pixels + width * height * channels}};
  stbi_image_free(pixels);
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 600);
  EXPECT_EQ(channels, 3);
  // Top row first: the quad drawn at the top left is at the top left of the file.
  expectPixel(image, 0, 0, kRedPixel);
  expectPixel(image, 9, 9, kRedPixel);
  expectPixel(image, 10, 10, kBluePixel);
  expectPixel(image, 5, 595, kBluePixel);
  // The frame after it was not listed.
  EXPECT_FALSE(std::filesystem::exists(frameFile(dir, next + 1)));
}

TEST_F(PresentTest, CaptureThatCannotBeWrittenSaysWhy) {
  // A file where the folder should be: neither the folder nor the picture can be made.
  TempDir dir;
  const std::string blocked = (dir.path() / "file").string();
  // Creates an empty file at that path, so the capture folder beneath it cannot exist.
  std::fclose(std::fopen(blocked.c_str(), "w"));
  std::int64_t next = win32::presentedFrames() + 1;
  setenv("TOLVANNE_CAPTURE", (blocked + "/frames").c_str(), 1);
  setenv("TOLVANNE_CAPTURE_FRAMES", std::to_string(next).c_str(), 1);
  win32::reloadTestControls();
  testing::internal::CaptureStderr();
  // The failed capture does not fail Present; the reason goes to standard error, which is captured
  // here and compared in full.
  EXPECT_EQ(device()->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  std::string error = testing::internal::GetCapturedStderr();
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06lld.png", static_cast<long long>(next));
  EXPECT_EQ(error,
            "d3d9: Present: cannot write " + blocked + "/frames/" + name + ": Not a directory\n");
}

TEST_F(PresentTest, ApiCallCountRestartsAtEachPresent) {
  IDirect3DDevice9* d = device();
  auto frame = [&] {
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
    d->BeginScene();
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
  };
  // Past the first frames, which find no frame before them to wait for.
  for (int first = 0; first < 3; ++first) frame();
  // After a Present, sinceLastPresent restarts at zero and lastFrame holds the count of the frame
  // just presented.
  d3d9::ApiCallCounts counts = d3d9::apiCallCounts(d);
  EXPECT_EQ(counts.sinceLastPresent, 0u);
  EXPECT_GT(counts.lastFrame, 0u);
  // A frame like the last one costs the same: nothing is sent again that the API holds.
  frame();
  // An identical frame must cost exactly as many calls.
  EXPECT_EQ(d3d9::apiCallCounts(d).lastFrame, counts.lastFrame);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
  // Any call after the Present counts toward the next frame.
  EXPECT_GT(d3d9::apiCallCounts(d).sinceLastPresent, 0u);
}

TEST_F(PresentTest, PresentIntoRectanglesIsRefused) {
  RECT rect = {0, 0, 10, 10};
  EXPECT_EQ(device()->Present(&rect, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
}

// The highest of 8, 4 and 2 samples that the adapter offers, or 0.
DWORD highestSampleCount(IDirect3D9* direct3D) {
  // Tries the counts from highest down and returns the first that the default adapter accepts for
  // windowed X8R8G8B8.
  for (DWORD samples : {8u, 4u, 2u}) {
    if (direct3D->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
                                             TRUE, samples, nullptr) == D3D_OK) {
      return samples;
    }
  }
  return 0;
}

TEST_F(PresentTest, MultisampleCountsAboveTheLimitAreRefused) {
  DWORD highest = highestSampleCount(direct3D());
  ASSERT_NE(highest, 0u) << "the GL driver offers no multisampling";

  // Sets the limit one below the highest: with 8 offered, the limit is 7, so 8 is refused and
  // levels is overwritten from its starting 7 to 0.
  setenv("TOLVANNE_MULTISAMPLE_MAX", std::to_string(highest - 1).c_str(), 1);
  win32::reloadTestControls();
  DWORD levels = 7;
  EXPECT_EQ(direct3D()->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL,
                                                   D3DFMT_X8R8G8B8, TRUE, highest, &levels),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(levels, 0u);
  EXPECT_EQ(
      direct3D()->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
                                             TRUE, D3DMULTISAMPLE_NONE, &levels),
      D3D_OK);

  // A limit of 0 removes every count, so a device asking for the former highest cannot be made.
  setenv("TOLVANNE_MULTISAMPLE_MAX", "0", 1);
  win32::reloadTestControls();
  EXPECT_EQ(highestSampleCount(direct3D()), 0u);
  std::string error;
  EXPECT_EQ(HeadlessDevice::create({.multiSample = highest}, &error), nullptr);
}

TEST_F(PresentTest, MultisampledBackBufferResolvesItsEdges) {
  DWORD highest = highestSampleCount(direct3D());
  ASSERT_NE(highest, 0u) << "the GL driver offers no multisampling";
  std::string error;
  std::unique_ptr<HeadlessDevice> multisampled =
      HeadlessDevice::create({.multiSample = highest}, &error);
  ASSERT_NE(multisampled, nullptr) << error;
  IDirect3DDevice9* d = multisampled->device();
  // The multisampled device's back buffer and its presentation parameters both report the
  // requested count.
  EXPECT_EQ(d3d9::backBufferSamples(d), static_cast<int>(highest));
  EXPECT_EQ(d3d9::presentationParameters(d).MultiSampleType, highest);

  // A triangle whose long edge crosses pixels: with antialiasing some are partly red.
  const ScreenVertex triangle[3] = {
      {10, 10, 0, 1, kRed, 0, 0}, {200, 10, 0, 1, kRed, 0, 0}, {10, 73, 0, 1, kRed, 0, 0}};
  d->SetFVF(kScreenFvf);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  for (BOOL antialias : {TRUE, FALSE}) {
    SCOPED_TRACE(antialias);
    d->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, antialias);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    d->BeginScene();
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(ScreenVertex)), D3D_OK);
    d->EndScene();
    Image image = imageOf(d3d9::readBackBuffer(d));
    int partial = 0;
    // The box from x 10 to 200 and y 10 to 73 holds the whole triangle; partial counts the pixels
    // whose red is neither 0 nor 255.
    for (int y = 10; y < 74; ++y) {
      for (int x = 10; x < 201; ++x) {
        std::uint8_t red = image.at(x, y).r;
        partial += red != 0 && red != 255;
      }
    }
    // With antialiasing on there must be blended edge pixels; with it off, every pixel is fully
    // red or black.
    if (antialias) {
      EXPECT_GT(partial, 0);
    } else {
      EXPECT_EQ(partial, 0);
    }
  }
}

}  // namespace
}  // namespace tolvanne::test
