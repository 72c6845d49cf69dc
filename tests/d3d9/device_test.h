// The fixture of the device suites: the suite's headless device, put into a known state
// before every test, and small drawing helpers.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/device_queries.h"
#include "tests/support/headless_device.h"
#include "tests/support/pixel_probe.h"

namespace tolvanne::test {

// The pre-transformed vertex of FVF 0x144.
struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};

constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr D3DCOLOR kRed = 0xFFFF0000;
constexpr D3DCOLOR kGreen = 0xFF00FF00;
constexpr D3DCOLOR kBlue = 0xFF0000FF;
constexpr D3DCOLOR kBlack = 0xFF000000;
constexpr Rgba kRedPixel = {255, 0, 0, 255};
constexpr Rgba kGreenPixel = {0, 255, 0, 255};
constexpr Rgba kBluePixel = {0, 0, 255, 255};
constexpr Rgba kBlackPixel = {0, 0, 0, 255};

class DeviceTest : public HeadlessDeviceTest {
 protected:
  // Stage 0 modulates diffuse by texture for colour and alpha (as the system sets it),
  // no texture, no depth test, blending, alpha test or culling, the full viewport, and
  // a black back buffer.
  void SetUp() override {
    HeadlessDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    IDirect3DDevice9* d = device();
    D3DVIEWPORT9 viewport = {0, 0, 800, 600, 0.0f, 1.0f};
    d->SetViewport(&viewport);
    for (auto [state, value] : std::initializer_list<std::array<DWORD, 2>>{
             {D3DRS_ZENABLE, D3DZB_FALSE},
             {D3DRS_ZWRITEENABLE, TRUE},
             {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
             {D3DRS_CULLMODE, D3DCULL_NONE},
             {D3DRS_ALPHABLENDENABLE, FALSE},
             {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
             {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
             {D3DRS_ALPHATESTENABLE, FALSE},
             {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
             {D3DRS_ALPHAREF, 0},
             {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
         }) {
      d->SetRenderState(state, value);
    }
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TEXTURE);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    d->SetTexture(0, nullptr);
    d->SetFVF(kScreenFvf);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
  }

  static Image readBack() { return imageOf(d3d9::readBackBuffer(device())); }

  static std::uint64_t apiCallsSoFar() { return d3d9::apiCallCounts(device()).total; }

  // A rectangle of pre-transformed vertices from (left, top) to (right, bottom), in a scene.
  static HRESULT drawRect(float left, float top, float right, float bottom, D3DCOLOR colour,
                          float z = 0.0f) {
    ScreenVertex quad[4] = {{left, top, z, 1, colour, 0, 0},
                            {right, top, z, 1, colour, 1, 0},
                            {right, bottom, z, 1, colour, 1, 1},
                            {left, bottom, z, 1, colour, 0, 1}};
    return drawScreenVertices(D3DPT_TRIANGLEFAN, 2, quad);
  }

  static HRESULT drawScreenVertices(D3DPRIMITIVETYPE type, UINT primitives,
                                    const ScreenVertex* vertices) {
    IDirect3DDevice9* d = device();
    d->SetFVF(kScreenFvf);
    d->BeginScene();
    HRESULT result = d->DrawPrimitiveUP(type, primitives, vertices, sizeof(ScreenVertex));
    d->EndScene();
    return result;
  }
};

}  // namespace tolvanne::test
