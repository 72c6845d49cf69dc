/*
 * Tests the device's textures by drawing them as screen-space sprites and reading the target back:
 * texel-per-pixel placement, modulation by the diffuse colour, stage 0 colour operations, the
 * alpha test, the empty stage, X8R8G8B8 alpha, mip chain descriptions and locks, and failed
 * creation under an address-space limit. The TextureTest fixture owns a single texture_, which
 * makeTexture creates and fills and drawSprite binds to stage 0; TearDown unbinds the stage before
 * releasing it. The memory test runs in a death-test child process, so the lowered limit stays out
 * of the rest of the suite.
 */
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/d3d9/device_test.h"

namespace tolvanne::test {
namespace {

class TextureTest : public DeviceTest {
 protected:
  void TearDown() override {
    // Unbinding before the release leaves stage 0 holding nothing, so the next test starts with an
    // empty stage.
    device()->SetTexture(0, nullptr);
    if (texture_) texture_->Release();
  }

  // A width x height A8R8G8B8 texture whose texel (x, y) is texel(x, y), written
  // through LockRect row by row at its pitch.
  template <class TexelOf>
  void makeTexture(UINT width, UINT height, D3DFORMAT format, TexelOf texel) {
    ASSERT_EQ(
        device()->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, &texture_, nullptr),
        D3D_OK);
    D3DLOCKED_RECT locked = {};
    ASSERT_EQ(texture_->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // The loop writes 4 bytes per texel at the returned pitch, so a pitch shorter than width * 4
    // would make rows overlap.
    ASSERT_GE(locked.Pitch, static_cast<INT>(width * 4));
    for (UINT y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<D3DCOLOR*>(static_cast<std::uint8_t*>(locked.pBits) +
                                              static_cast<std::size_t>(y) * locked.Pitch);
      for (UINT x = 0; x < width; ++x) row[x] = texel(x, y);
    }
    ASSERT_EQ(texture_->UnlockRect(0), D3D_OK);
  }

  // Draws the rectangle of the texture at (x, y) one texel per pixel, as the system's
  // sprites do.
  HRESULT drawSprite(const RECT& source, float x, float y, D3DCOLOR colour = 0xFFFFFFFF) {
    D3DSURFACE_DESC desc = {};
    texture_->GetLevelDesc(0, &desc);
    float w = static_cast<float>(desc.Width);
    float h = static_cast<float>(desc.Height);
    float x2 = x + static_cast<float>(source.right - source.left);
    float y2 = y + static_cast<float>(source.bottom - source.top);
    // Each edge is offset by half a texel to match D3D9's pixel centres at integer positions, so
    // the pixel at x samples texel left at its centre; for source {1, 2, 8, 8} on an 8x8 texture,
    // uL = 1.5 / 8 and uR = 8.5 / 8.
    float uL = (static_cast<float>(source.left) + 0.5f) / w;
    float uR = (static_cast<float>(source.right) + 0.5f) / w;
    float vT = (static_cast<float>(source.top) + 0.5f) / h;
    float vB = (static_cast<float>(source.bottom) + 0.5f) / h;
    // Pretransformed vertices with rhw 1 in fan order (top-left, top-right, bottom-right,
    // bottom-left) make two triangles over the quad.
    ScreenVertex quad[4] = {{x, y, 0, 1, colour, uL, vT},
                            {x2, y, 0, 1, colour, uR, vT},
                            {x2, y2, 0, 1, colour, uR, vB},
                            {x, y2, 0, 1, colour, uL, vB}};
    device()->SetTexture(0, texture_);
    return drawScreenVertices(D3DPT_TRIANGLEFAN, 2, quad);
  }

  IDirect3DTexture9* texture_ = nullptr;
};

D3DCOLOR pattern(UINT x, UINT y) {
  // Neighbouring texels differ in every channel: x 1, y 2 gives red 50, green 60 and blue (7 + 26)
  // % 256 = 33. The macro keeps only the low byte of each channel, so red and green wrap for
  // larger x or y.
  return D3DCOLOR_ARGB(255, 20 + 30 * x, 10 + 25 * y, (x * 7 + y * 13) % 256);
}

// Unpacks the pattern into readBack's Rgba order, with alpha 255 as the pattern always has it.
Rgba patternPixel(UINT x, UINT y) {
  D3DCOLOR c = pattern(x, y);
  return {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
          static_cast<std::uint8_t>(c), 255};
}

TEST_F(TextureTest, SpriteShowsEachUploadedTexelOnItsOwnPixel) {
  struct Case {
    UINT width, height;
    RECT source;
    int x, y;
  };
  // The cases are 4x4, 8x8 and 16x4 textures, with source rectangles starting inside the texture
  // and drawn both away from the origin and at it.
  for (const Case& c : {Case{4, 4, {0, 0, 4, 4}, 100, 50}, Case{8, 8, {1, 2, 8, 8}, 300, 200},
                        Case{16, 4, {3, 0, 16, 4}, 0, 0}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Each case makes its own texture: the previous one is released here, and TearDown releases
    // the last.
    if (texture_) texture_->Release();
    texture_ = nullptr;
    makeTexture(c.width, c.height, D3DFMT_A8R8G8B8, pattern);
    device()->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    ASSERT_EQ(drawSprite(c.source, static_cast<float>(c.x), static_cast<float>(c.y)), D3D_OK);
    Image image = readBack();
    for (LONG ty = c.source.top; ty < c.source.bottom; ++ty) {
      for (LONG tx = c.source.left; tx < c.source.right; ++tx) {
        expectPixel(image, c.x + tx - c.source.left, c.y + ty - c.source.top,
                    patternPixel(static_cast<UINT>(tx), static_cast<UINT>(ty)));
      }
    }
    int width = c.source.right - c.source.left;
    int height = c.source.bottom - c.source.top;
    // The pixel just past the right edge and the one just below must keep the clear colour, which
    // catches a sprite one pixel too large; each check is skipped where it would fall outside
    // 800x600.
    if (c.x + width < 800) expectPixel(image, c.x + width, c.y, kBlackPixel);
    if (c.y + height < 600) expectPixel(image, c.x, c.y + height, kBlackPixel);
  }
}

TEST_F(TextureTest, DiffuseColourModulatesTheTexels) {
  makeTexture(2, 1, D3DFMT_A8R8G8B8,
              [](UINT x, UINT) { return x == 0 ? 0xFFFFFFFFu : 0xFF8040FFu; });
  ASSERT_EQ(drawSprite({0, 0, 2, 1}, 10, 10, 0xFF00FF80), D3D_OK);
  Image image = readBack();
  // Modulate multiplies per channel: the white texel times diffuse gives diffuse (0, 255, 128),
  // and texel 0xFF8040FF gives red 128 * 0 = 0, green 64 * 1 = 64 and blue 255 * 128 / 255 = 128,
  // within 1 for rounding.
  expectPixel(image, 10, 10, {0, 255, 128, 255}, 1);
  expectPixel(image, 11, 10, {0, 64, 128, 255}, 1);
}

TEST_F(TextureTest, StageZeroOperationsTakeEffectAtTheNextDraw) {
  makeTexture(1, 1, D3DFMT_A8R8G8B8, [](UINT, UINT) { return 0xFF8040FFu; });
  IDirect3DDevice9* d = device();
  const D3DCOLOR diffuse = 0xFF00FF80;
  struct Case {
    DWORD operation;
    Rgba expected;
  };
  // The stage's colour arguments are saved here and restored at the end, and COLOROP goes back to
  // MODULATE, the D3D9 stage 0 default, so later tests see stage 0 as before.
  DWORD arguments[2] = {};
  d->GetTextureStageState(0, D3DTSS_COLORARG1, &arguments[0]);
  d->GetTextureStageState(0, D3DTSS_COLORARG2, &arguments[1]);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  // SELECTARG1 comes again at the end to show that each operation takes effect at its own draw and
  // no earlier one lingers.
  for (const Case& c :
       {Case{D3DTOP_SELECTARG1, {128, 64, 255, 255}}, Case{D3DTOP_MODULATE, {0, 64, 128, 255}},
        Case{D3DTOP_SELECTARG2, {0, 255, 128, 255}},
        Case{D3DTOP_SELECTARG1, {128, 64, 255, 255}}}) {
    SCOPED_TRACE(c.operation);
    d->SetTextureStageState(0, D3DTSS_COLOROP, c.operation);
    ASSERT_EQ(drawSprite({0, 0, 1, 1}, 10, 10, diffuse), D3D_OK);
    expectPixel(readBack(), 10, 10, c.expected, 1);
  }
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, arguments[0]);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, arguments[1]);
}

TEST_F(TextureTest, AlphaTestDiscardsTexelsOfAlphaZero) {
  // Blending off: an alpha-0 pixel that got through would overwrite the blue.
  makeTexture(2, 1, D3DFMT_A8R8G8B8, [](UINT x, UINT) { return x == 0 ? 0x00FF0000u : kGreen; });
  IDirect3DDevice9* d = device();
  // Enabled, disabled, then enabled again, so the third pass shows that turning the test back on
  // works.
  for (BOOL test : {TRUE, FALSE, TRUE}) {
    SCOPED_TRACE(test);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, kBlue, 1.0f, 0);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, test);
    ASSERT_EQ(drawSprite({0, 0, 2, 1}, 10, 10), D3D_OK);
    Image image = readBack();
    // With the test off, the alpha-0 red texel replaces the blue clear, its alpha included,
    // because blending is off.
    expectPixel(image, 10, 10, test ? kBluePixel : Rgba{255, 0, 0, 0});
    expectPixel(image, 11, 10, kGreenPixel);
  }
}

TEST_F(TextureTest, MissingTextureSamplesAsOpaqueWhite) {
  IDirect3DDevice9* d = device();
  d->SetTexture(0, nullptr);
  // Diffuse 0x80FF8000 modulated by opaque white comes through unchanged: red 255, green 128, blue
  // 0, alpha 128.
  drawRect(0, 0, 10, 10, 0x80FF8000);
  expectPixel(readBack(), 5, 5, {255, 128, 0, 128});
}

TEST_F(TextureTest, X8R8G8B8SamplesAsOpaque) {
  // The X byte is 0, yet the texel passes the alpha test and lands with alpha 255, so the format's
  // alpha reads as one.
  makeTexture(1, 1, D3DFMT_X8R8G8B8, [](UINT, UINT) { return 0x00204060u; });
  device()->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  ASSERT_EQ(drawSprite({0, 0, 1, 1}, 10, 10), D3D_OK);
  expectPixel(readBack(), 10, 10, {0x20, 0x40, 0x60, 255});
}

TEST_F(TextureTest, LevelsDescribeTheChain) {
  ASSERT_EQ(
      device()->CreateTexture(256, 64, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture_, nullptr),
      D3D_OK);
  // With level count 0 the chain runs until the longer side reaches 1: 256 halves to 1 in eight
  // steps, giving 9 levels, and the 64 side stops at 1 from level 6.
  EXPECT_EQ(texture_->GetLevelCount(), 9u);
  D3DSURFACE_DESC desc = {};
  ASSERT_EQ(texture_->GetLevelDesc(2, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 64u);
  EXPECT_EQ(desc.Height, 16u);
  ASSERT_EQ(texture_->GetLevelDesc(8, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 1u);
  EXPECT_EQ(desc.Height, 1u);
  // Level 9 is one past the last.
  EXPECT_EQ(texture_->GetLevelDesc(9, &desc), D3DERR_INVALIDCALL);

  D3DLOCKED_RECT locked = {};
  ASSERT_EQ(texture_->LockRect(0, &locked, nullptr, 0), D3D_OK);
  EXPECT_EQ(locked.Pitch, 256 * 4);
  // A level cannot be locked twice, unlike the buffers' nested locks, and an extra UnlockRect
  // fails.
  EXPECT_EQ(texture_->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(texture_->UnlockRect(0), D3D_OK);
  EXPECT_EQ(texture_->UnlockRect(0), D3DERR_INVALIDCALL);
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__, Clang reports the sanitizer through __has_feature, and a
// compiler with neither is taken as building without it.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Under an address-space limit 256 MiB above what the process holds: a texture of
// 16384 x 16384 with its chain (1.3 GiB of CPU copies) cannot be had, a small one can.
// Exits 0 when the device says so with its out-of-memory results.
[[noreturn]] void createTexturesUnderAnAddressSpaceLimit(IDirect3DDevice9* device) {
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  // The bytes held are pages times the page size; the limit sits 256 << 20 bytes (256 MiB) above
  // that, the same for soft and hard.
  rlim_t held = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  rlimit limit = {held + (rlim_t{256} << 20), held + (rlim_t{256} << 20)};
  if (pages <= 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
  // A non-null value, so the check below can see whether the failed create wrote null to its
  // output.
  IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(0x1);
  HRESULT huge = device->CreateTexture(16384, 16384, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                       &texture, nullptr);
  // Either out-of-memory code is accepted, but the output must be null. Exit codes 2, 3 and 4 tell
  // which step went wrong.
  if ((huge != E_OUTOFMEMORY && huge != D3DERR_OUTOFVIDEOMEMORY) || texture) std::_Exit(3);
  HRESULT small =
      device->CreateTexture(64, 64, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
  if (small != D3D_OK || !texture) std::_Exit(4);
  texture->Release();
  // _Exit ends the child at once, without running destructors or atexit handlers.
  std::_Exit(0);
}

using TextureMemoryDeathTest = DeviceTest;

TEST_F(TextureMemoryDeathTest, AllocationThatFailsIsOutOfMemoryAndTheDeviceGoesOn) {
  // AddressSanitizer reserves terabytes of address space and aborts on a failed
  // allocation instead of throwing, so the limit cannot be tried under it.
  if (kAddressSanitizer) GTEST_SKIP() << "needs a build without AddressSanitizer";
  // The threadsafe style re-runs the test binary up to this test in the child instead of forking
  // the current process as it is.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // EXPECT_EXIT matches this regex against the child's stderr, so the device must print this
  // out-of-memory line.
  EXPECT_EXIT(createTexturesUnderAnAddressSpaceLimit(device()), testing::ExitedWithCode(0),
              "CreateTexture: out of memory for 16384x16384");
}

}  // namespace
}  // namespace tolvanne::test
