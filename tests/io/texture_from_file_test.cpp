// D3DXCreateTextureFromFileExA on the real device: the formats, the size rule and the
// placement without filtering.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3dx9/d3dx9_tex.h"
#include "tests/io/io_test_files.h"
#include "tests/support/headless_device.h"
#include "tests/support/temp_dir.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

using tolvanne::test::TempDir;
using tolvanne::test::writeBytes;

// Neither side is a power of two, so the texture grows to 8 x 4 and the padding can be checked.
constexpr int kWidth = 5;
constexpr int kHeight = 3;

// RGBA of the test picture: a distinct colour per pixel, alpha varying too.
std::vector<std::uint8_t> picture() {
  // Pixel (2, 1) is R 80, G 80, B 160, A 207; the largest position, (4, 2), gives B 120 and A 159,
  // so no channel leaves 0..255.
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(40 * x), static_cast<std::uint8_t>(80 * y),
                               static_cast<std::uint8_t>(200 - 10 * x - 20 * y),
                               static_cast<std::uint8_t>(255 - 16 * (x + y))});
    }
  }
  return rgba;
}

// A binary P6 file: the text header, then three bytes per pixel, with alpha dropped because each
// copy stops before rgba[i + 3].
std::vector<std::uint8_t> ppm() {
  std::string header = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  std::vector<std::uint8_t> rgba = picture();
  for (std::size_t i = 0; i < rgba.size(); i += 4)
    bytes.insert(bytes.end(), &rgba[i], &rgba[i + 3]);
  return bytes;
}

struct Format {
  const char* name;
  bool alpha;     // the format keeps alpha
  int tolerance;  // per channel
  // The format D3DXIMAGE_INFO must report for the file.
  D3DXIMAGE_FILEFORMAT fileFormat;
};

// Lets gtest print a parameter by its format name.
void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }

class TextureFromFile : public tolvanne::test::HeadlessDeviceTest,
                        public ::testing::WithParamInterface<Format> {
 protected:
  // Writes the picture as picture.<name> with the writer that matches the name. A stride of 0 lets
  // stb work out packed rows, HDR gets the same values scaled to 0..1, and PPM uses the hand-built
  // bytes, with no result to check.
  std::string write(const Format& format) {
    std::string path = (dir_.path() / (std::string("picture.") + format.name)).string();
    std::vector<std::uint8_t> rgba = picture();
    std::string kind = format.name;
    bool ok = true;
    if (kind == "png") ok = stbi_write_png(path.c_str(), kWidth, kHeight, 4, rgba.data(), 0);
    if (kind == "bmp") ok = stbi_write_bmp(path.c_str(), kWidth, kHeight, 4, rgba.data());
    if (kind == "tga") ok = stbi_write_tga(path.c_str(), kWidth, kHeight, 4, rgba.data());
    if (kind == "jpg") ok = stbi_write_jpg(path.c_str(), kWidth, kHeight, 4, rgba.data(), 100);
    if (kind == "ppm") writeBytes(path, ppm());
    if (kind == "hdr") {
      std::vector<float> values(rgba.begin(), rgba.end());
      for (float& value : values) value /= 255.0f;
      ok = stbi_write_hdr(path.c_str(), kWidth, kHeight, 4, values.data());
    }
    EXPECT_TRUE(ok);
    return path;
  }

  TempDir dir_;
};

using TextureFromFileRefusals = tolvanne::test::HeadlessDeviceTest;

// Asks for width and height 0, one level and D3DX_FILTER_NONE. The info keeps the source 5 x 3,
// while the texture rounds up to 8 x 4 with the picture unscaled in its corner.
TEST_P(TextureFromFile, PictureSitsUnscaledInTheTopLeftOfAPowerOfTwoTexture) {
  const Format& format = GetParam();
  std::string path = write(format);
  IDirect3DTexture9* texture = nullptr;
  D3DXIMAGE_INFO info = {};
  ASSERT_EQ(D3DXCreateTextureFromFileExA(device(), path.c_str(), 0, 0, 1, 0, D3DFMT_A8R8G8B8,
                                         D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0,
                                         &info, nullptr, &texture),
            D3D_OK);
  EXPECT_EQ(info.Width, static_cast<UINT>(kWidth));
  EXPECT_EQ(info.Height, static_cast<UINT>(kHeight));
  EXPECT_EQ(info.ImageFileFormat, format.fileFormat);
  D3DSURFACE_DESC desc = {};
  ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 8u);
  EXPECT_EQ(desc.Height, 4u);
  EXPECT_EQ(texture->GetLevelCount(), 1u);

  D3DLOCKED_RECT locked = {};
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  std::vector<std::uint8_t> rgba = picture();
  for (UINT y = 0; y < desc.Height; ++y) {
    for (UINT x = 0; x < desc.Width; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      const std::uint8_t* bgra =
          static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4;
      if (x >= static_cast<UINT>(kWidth) || y >= static_cast<UINT>(kHeight)) {
        EXPECT_EQ(bgra[0] | bgra[1] | bgra[2] | bgra[3], 0);  // transparent black
        continue;
      }
      const std::uint8_t* want = &rgba[(y * kWidth + x) * 4];
      EXPECT_NEAR(bgra[2], want[0], format.tolerance);
      EXPECT_NEAR(bgra[1], want[1], format.tolerance);
      EXPECT_NEAR(bgra[0], want[2], format.tolerance);
      // Formats without alpha must read back opaque.
      EXPECT_NEAR(bgra[3], format.alpha ? want[3] : 255, format.tolerance);
    }
  }
  texture->UnlockRect(0);
  texture->Release();
}

// The lossy HDR and JPEG entries get tolerances of 3 and 12 per channel; the lambda names each
// instance after its format.
INSTANTIATE_TEST_SUITE_P(
    Formats, TextureFromFile,
    ::testing::Values(Format{"png", true, 0, D3DXIFF_PNG}, Format{"bmp", true, 0, D3DXIFF_BMP},
                      Format{"tga", true, 0, D3DXIFF_TGA}, Format{"ppm", false, 0, D3DXIFF_PPM},
                      Format{"hdr", false, 3, D3DXIFF_HDR}, Format{"jpg", false, 12, D3DXIFF_JPG}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextureFromFileRefusals, MissingOrUnreadableFilesAndUnofferedRequests) {
  TempDir dir;
  std::string raw = (dir.path() / "raw.bmp").string();
  // Laid out like the raw images built in texture_loader_test, a 1 x 1 image with one texel, which
  // this function still reports as invalid data.
  writeBytes(raw, {'T', 'E', 'Y', 'L', 1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4});
  std::string png = (dir.path() / "p.png").string();
  std::vector<std::uint8_t> rgba = picture();
  ASSERT_TRUE(stbi_write_png(png.c_str(), kWidth, kHeight, 4, rgba.data(), 0));
  struct Case {
    const char* what;
    std::string path;
    UINT width;
    DWORD filter;
    HRESULT result;
  };
  // A missing file and a non-image count as invalid data. A linear or default filter for sizes
  // that need scaling, and a width of 2^20 above the device's limit, are invalid calls.
  const Case cases[] = {
      {"missing file", (dir.path() / "none.png").string(), 0, D3DX_FILTER_NONE,
       D3DXERR_INVALIDDATA},
      {"not an image", raw, 0, D3DX_FILTER_NONE, D3DXERR_INVALIDDATA},
      {"scaling filter", png, 0, D3DX_FILTER_LINEAR, D3DERR_INVALIDCALL},
      {"default filter", png, 0, D3DX_DEFAULT, D3DERR_INVALIDCALL},
      {"above the device's maximum", png, 1u << 20, D3DX_FILTER_NONE, D3DERR_INVALIDCALL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A non-null sentinel shows that a refused call still writes nullptr to the output.
    auto* texture = reinterpret_cast<IDirect3DTexture9*>(0x1);
    EXPECT_EQ(D3DXCreateTextureFromFileExA(device(), c.path.c_str(), c.width, 0, 1, 0,
                                           D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, c.filter,
                                           D3DX_FILTER_NONE, 0, nullptr, nullptr, &texture),
              c.result);
    EXPECT_EQ(texture, nullptr);
  }
  // Without scaling any filter will do.
  IDirect3DTexture9* texture = nullptr;
  // D3DX_DEFAULT_NONPOW2 for both sides keeps the source size, which leaves the default filters
  // nothing to scale.
  EXPECT_EQ(
      D3DXCreateTextureFromFileExA(device(), png.c_str(), D3DX_DEFAULT_NONPOW2,
                                   D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                   D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
      D3D_OK);
  ASSERT_NE(texture, nullptr);
  texture->Release();
}

}  // namespace
