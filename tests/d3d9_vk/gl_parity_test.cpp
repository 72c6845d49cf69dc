// The same frame drawn through an OpenGL device and through a Vulkan device gives the same
// picture: a textured background and an overlay drawn without multisampling around
// blended, depth-tested triangles drawn with it, on a multisampled back buffer and on one
// without multisampling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/device_queries.h"
#include "tests/d3d9_vk/vulkan_fixture.h"
#include "tests/support/headless_device.h"
#include "tests/support/pixel_probe.h"

namespace tolvanne::test {
namespace {

// Pretransformed vertex laid out field for field as kScreenFvf: position in pixels with depth z
// and rhw, then the diffuse colour, then one texture coordinate pair. DrawPrimitiveUP reads it
// with sizeof(ScreenVertex) as the stride, so the field order must follow the FVF.
struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};

// XYZRHW positions skip the vertex transform, so x and y are back-buffer pixels.
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// A device of the API (TOLVANNE_API for the time it is made).
std::unique_ptr<HeadlessDevice> deviceOf(const char* api, D3DMULTISAMPLE_TYPE samples,
                                         std::string* error) {
  // The old value is copied into a std::string before setenv, because a later setenv may overwrite
  // the string getenv returned. Restoring it, or unsetting the variable when it was absent, leaves
  // the environment as it was for the next device.
  const char* before = std::getenv("TOLVANNE_API");
  std::string kept = before ? before : "";
  setenv("TOLVANNE_API", api, 1);
  std::unique_ptr<HeadlessDevice> device = HeadlessDevice::create({samples, TRUE}, error);
  if (before) {
    setenv("TOLVANNE_API", kept.c_str(), 1);
  } else {
    unsetenv("TOLVANNE_API");
  }
  return device;
}

void draw(IDirect3DDevice9* d, D3DPRIMITIVETYPE type, const std::vector<ScreenVertex>& vertices) {
  // A list takes three vertices per triangle, so 6 give 2. A fan makes one triangle for each
  // vertex after the first two, so 4 give 2. Any other primitive type is counted as a fan.
  UINT primitives = type == D3DPT_TRIANGLELIST ? static_cast<UINT>(vertices.size() / 3)
                                               : static_cast<UINT>(vertices.size() - 2);
  EXPECT_EQ(d->DrawPrimitiveUP(type, primitives, vertices.data(), sizeof(ScreenVertex)), D3D_OK);
}

// Corners go top left, top right, bottom right, bottom left, the order a triangle fan needs, with
// texture coordinates 0 to 1 across the quad.
std::vector<ScreenVertex> quad(float l, float t, float r, float b, D3DCOLOR c, float z = 0) {
  return {
      {l, t, z, 1, c, 0, 0}, {r, t, z, 1, c, 1, 0}, {r, b, z, 1, c, 1, 1}, {l, b, z, 1, c, 0, 1}};
}

// The frame of the benchmark in small: a textured background without multisampling and
// depth writes, triangles with both, an overlay and a slanted triangle without either.
Image drawFrame(IDirect3DDevice9* d, IDirect3DTexture9* texture) {
  // Every state the frame relies on is set here on each device alike, so both pictures come from
  // the same calls. That means culling off, an alpha test that drops fragments whose alpha is not
  // greater than the reference, source-alpha blending, and stage 0 modulating diffuse by texture
  // in colour and alpha.
  d->SetFVF(kScreenFvf);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TEXTURE);
  // Colour is cleared to opaque 0xFF203040 and depth to 1.0, the far value, before anything is
  // drawn.
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.0f, 0);
  d->BeginScene();

  d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  d->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
  d->SetTexture(0, texture);
  std::vector<ScreenVertex> background = quad(0, 0, 800, 600, 0xFFFFFFFF);
  for (ScreenVertex& v : background) {
    // Stretches the coordinates from 0..1 to 0..12.5 across and 0..9.375 down, so one 64-texel
    // repeat spans 800 / 12.5 = 64 pixels: one texel per screen pixel.
    v.u = v.u * 800.0f / 64.0f;
    v.v = v.v * 600.0f / 64.0f;
  }
  draw(d, D3DPT_TRIANGLEFAN, background);

  // The texture is unbound, and depth writes and multisampling are on for the middle of the frame.
  // The first triangle's depths run from 0.2 to 0.8 and the second's stay at 0.4, so they cross
  // and the depth test decides per pixel which one covers.
  d->SetTexture(0, nullptr);
  d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  d->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
  draw(d, D3DPT_TRIANGLELIST,
       {{100, 80, 0.5f, 1, 0xC0FF4000, 0, 0},
        {700, 140, 0.2f, 1, 0xC000FF40, 0, 0},
        {260, 520, 0.8f, 1, 0xC04000FF, 0, 0},
        {420, 40, 0.4f, 1, 0x80FFFF00, 0, 0},
        {760, 560, 0.4f, 1, 0x80FFFF00, 0, 0},
        {80, 430, 0.4f, 1, 0x80FFFF00, 0, 0}});
  // This blend gives source × destination + destination, brightening what lies under the triangle.
  // The source-alpha blend is put back right after because the overlay depends on it.
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  draw(d, D3DPT_TRIANGLELIST,
       {{300, 300, 0.1f, 1, 0xFF806040, 0, 0},
        {620, 380, 0.1f, 1, 0xFF806040, 0, 0},
        {350, 590, 0.1f, 1, 0xFF806040, 0, 0}});
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

  // Depth test and multisampling are off, so the overlay quad and the translucent dark triangle
  // cover whatever lies beneath them regardless of depth.
  d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  d->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
  draw(d, D3DPT_TRIANGLEFAN, quad(520, 10, 790, 90, 0xA0FFFFFF));
  draw(d, D3DPT_TRIANGLELIST,
       {{30, 560, 0, 1, 0x60000000, 0, 0},
        {240, 470, 0, 1, 0x60000000, 0, 0},
        {200, 595, 0, 1, 0x60000000, 0, 0}});
  d->EndScene();
  return imageOf(d3d9::readBackBuffer(d));
}

// Builds a 64 × 64 ARGB texture of 8-texel squares. Where x / 8 + y / 8 is odd a square is the
// flat 0xFF9090B0; elsewhere it is a gradient with red 4x, green 4y and blue 60. So texel (9, 0)
// is flat and texel (3, 5) is (255, 12, 20, 60). It returns null when creation fails.
IDirect3DTexture9* checkerTexture(IDirect3DDevice9* d) {
  IDirect3DTexture9* texture = nullptr;
  if (d->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr) !=
      D3D_OK) {
    return nullptr;
  }
  D3DLOCKED_RECT locked = {};
  texture->LockRect(0, &locked, nullptr, 0);
  for (int y = 0; y < 64; ++y) {
    // Rows are stepped by the locked Pitch rather than 64 × 4 bytes, since a locked surface may
    // pad each row.
    auto* row = reinterpret_cast<D3DCOLOR*>(static_cast<std::uint8_t*>(locked.pBits) +
                                            static_cast<std::size_t>(y) * locked.Pitch);
    for (int x = 0; x < 64; ++x) {
      row[x] = ((x / 8 + y / 8) % 2) ? 0xFF9090B0 : D3DCOLOR_ARGB(255, 4 * x, 4 * y, 60);
    }
  }
  texture->UnlockRect(0);
  return texture;
}

class VulkanGlParity : public testing::TestWithParam<D3DMULTISAMPLE_TYPE> {};

TEST_P(VulkanGlParity, TheSameFrameGivesTheSamePicture) {
  std::string error;
  std::unique_ptr<HeadlessDevice> gl = deviceOf("gl", GetParam(), &error);
  ASSERT_NE(gl, nullptr) << error;
  std::unique_ptr<HeadlessDevice> vulkan = deviceOf("vulkan", GetParam(), &error);
  // With no Vulkan device the test is skipped, unless vulkanRequired() is set; then the next
  // assertion fails with the error.
  if (!vulkan && !vulkanRequired()) GTEST_SKIP() << "no Vulkan device: " << error;
  ASSERT_NE(vulkan, nullptr) << error;
  // Checks that the TOLVANNE_API switch really produced a Vulkan back end and that both back
  // buffers got the same sample count, so the two pictures are comparable.
  EXPECT_EQ(d3d9::driverIdentity(vulkan->device()).api, "Vulkan");
  EXPECT_EQ(d3d9::backBufferSamples(vulkan->device()), d3d9::backBufferSamples(gl->device()));

  IDirect3DTexture9* glTexture = checkerTexture(gl->device());
  IDirect3DTexture9* vulkanTexture = checkerTexture(vulkan->device());
  ASSERT_TRUE(glTexture && vulkanTexture);
  // Both devices receive the same calls, one after the other, and each texture is released only
  // after its picture is read back.
  Image fromGl = drawFrame(gl->device(), glTexture);
  Image fromVulkan = drawFrame(vulkan->device(), vulkanTexture);
  glTexture->Release();
  vulkanTexture->Release();

  ASSERT_EQ(fromGl.width, fromVulkan.width);
  ASSERT_EQ(fromGl.pixels.size(), fromVulkan.pixels.size());
  int worst = 0;
  std::size_t differing = 0;
  // Pixels are four bytes and only the first three channels are compared, so alpha is ignored.
  // difference is one pixel's largest channel gap, worst keeps the largest over the picture, and
  // differing counts pixels whose gap exceeds 1 for the failure message.
  for (std::size_t i = 0; i < fromGl.pixels.size(); i += 4) {
    int difference = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      difference =
          std::max(difference, std::abs(int(fromGl.pixels[i + c]) - int(fromVulkan.pixels[i + c])));
    }
    worst = std::max(worst, difference);
    differing += difference > 1;
  }
  // Blends over a resolved picture round once where the platform rounds per sample.
  EXPECT_LE(worst, 2) << differing << " pixels differ by more than 1";
  // The picture is upright in both: the overlay near the top right, the shadow at the
  // bottom left.
  expectPixel(fromVulkan, 700, 50, fromGl.at(700, 50));
  expectPixel(fromVulkan, 150, 560, fromGl.at(150, 560));
}

INSTANTIATE_TEST_SUITE_P(BackBuffers, VulkanGlParity,
                         testing::Values(D3DMULTISAMPLE_4_SAMPLES, D3DMULTISAMPLE_NONE),
                         [](const testing::TestParamInfo<D3DMULTISAMPLE_TYPE>& info) {
                           // D3DMULTISAMPLE_NONE is zero, so any other sample count names the case
                           // multisampled.
                           return info.param ? std::string("multisampled")
                                             : std::string("single_sample");
                         });

}  // namespace
}  // namespace tolvanne::test
