// The same draws through the OpenGL device and through the Vulkan parts give the same
// picture, read back in the same layout (RGBA rows, top first) that captures are made of.
#include <memory>
#include <string>

#include "platform/d3d9/device_queries.h"
#include "tests/d3d9_vk/vulkan_fixture.h"
#include "tests/support/headless_device.h"

namespace tolvanne::test {
namespace {

using namespace d3d9::vk;

struct Draw {
  D3DPRIMITIVETYPE primitive;
  std::vector<ScreenVertex> vertices;
  bool blend;
};

std::vector<Draw> drawsOfTheTest() {
  auto rect = [](float l, float t, float r, float b, D3DCOLOR c) {
    return std::vector<ScreenVertex>{
        {l, t, 0, 1, c, 0, 0}, {r, t, 0, 1, c, 1, 0}, {r, b, 0, 1, c, 1, 1}, {l, b, 0, 1, c, 0, 1}};
  };
  return {
      {D3DPT_TRIANGLEFAN, rect(10, 5, 20, 15, 0xFFFF0000), false},
      {D3DPT_TRIANGLEFAN, rect(100, 100, 300, 150, 0x8000FF00), true},
      {D3DPT_TRIANGLELIST,
       {{400, 50, 0, 1, 0xFFFF0000, 0, 0},
        {780, 300, 0, 1, 0xFF00FF00, 0, 0},
        {420, 580, 0, 1, 0xFF0000FF, 0, 0}},
       false},
      {D3DPT_TRIANGLESTRIP, rect(0, 590, 800, 600, 0xFFFFFFFF), false},
  };
}

class VulkanGlParity : public VulkanTest {};

TEST_F(VulkanGlParity, TheSameDrawsGiveTheSamePictureInTheSameLayout) {
  std::string error;
  std::unique_ptr<HeadlessDevice> gl = HeadlessDevice::create({}, &error);
  ASSERT_NE(gl, nullptr) << error;
  IDirect3DDevice9* d = gl->device();
  D3DPRESENT_PARAMETERS params = d3d9::presentationParameters(d);
  ASSERT_TRUE(makeTarget({params.BackBufferWidth, params.BackBufferHeight, 0, true}));

  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TEXTURE);
  d->SetTexture(0, nullptr);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF1E3C5A, 1.0f, 0);
  clear(0xFF1E3C5A);
  d->BeginScene();
  for (const Draw& draw : drawsOfTheTest()) {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, draw.blend ? TRUE : FALSE);
    UINT primitives = draw.primitive == D3DPT_TRIANGLELIST
                          ? static_cast<UINT>(draw.vertices.size() / 3)
                          : static_cast<UINT>(draw.vertices.size() - 2);
    ASSERT_EQ(
        d->DrawPrimitiveUP(draw.primitive, primitives, draw.vertices.data(), sizeof(ScreenVertex)),
        D3D_OK);
    PipelineKey state = key();
    state.blend = draw.blend;
    state.sourceBlend = D3DBLEND_SRCALPHA;
    state.destinationBlend = D3DBLEND_INVSRCALPHA;
    this->draw(draw.primitive, draw.vertices, state);
  }
  d->EndScene();

  d3d9::BackBufferImage fromGl = d3d9::readBackBuffer(d);
  Image fromVulkan = readBack();
  ASSERT_EQ(fromGl.width, fromVulkan.width);
  ASSERT_EQ(fromGl.height, fromVulkan.height);
  ASSERT_EQ(fromGl.rgba.size(), fromVulkan.pixels.size());
  std::size_t differing = 0;
  int worst = 0;
  for (std::size_t i = 0; i < fromGl.rgba.size(); ++i) {
    int difference = std::abs(int(fromGl.rgba[i]) - int(fromVulkan.pixels[i]));
    differing += difference != 0;
    worst = std::max(worst, difference);
  }
  // Identical on llvmpipe and lavapipe; other drivers may round a blend differently.
  EXPECT_LE(worst, 1) << differing << " bytes differ";
  // The picture is upright in both: the red square near the top left, the white bar at
  // the bottom.
  expectPixel(fromVulkan, 15, 10, {255, 0, 0, 255});
  expectPixel(fromVulkan, 400, 595, {255, 255, 255, 255});
}

}  // namespace
}  // namespace tolvanne::test
