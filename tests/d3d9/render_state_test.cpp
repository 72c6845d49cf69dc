/*
 * Tests of a device's render state: the defaults a newly created device reports, when state
 * changes reach the graphics API, how each source blend factor scales a colour, and how refused
 * calls are reported. Changes are detected by counting API calls with apiCallsSoFar around one
 * fixed quad draw, where a draw that costs more than the steady cost has sent pending state. The
 * blend test leaves blending off and its factors at SRCALPHA and INVSRCALPHA when it ends.
 */
#include <algorithm>
#include <string>

#include "tests/d3d9/device_test.h"
#include "tests/support/graphics_api.h"

namespace tolvanne::test {
namespace {

class RenderStateTest : public DeviceTest {
 protected:
  // API calls of one draw of the same quad.
  static std::uint64_t drawCost() {
    // The cost is the difference of the API call counter across one half-alpha red quad, so it
    // includes whatever pending state that draw has to send.
    std::uint64_t before = apiCallsSoFar();
    drawRect(10, 10, 20, 20, kRed, 0.5f);
    return apiCallsSoFar() - before;
  }
};

TEST_F(RenderStateTest, AFreshDeviceHoldsThePlatformDefaults) {
  std::string error;
  // A device of its own, on its own window, so that no state set by the fixture's device can show
  // in the defaults.
  HWND window = HeadlessDevice::createWindow(&error);
  ASSERT_NE(window, nullptr) << error;
  // The back buffer width and height stay zero here, so CreateDevice fills them in from the
  // window's client size, which the checks at the end read back from params.
  D3DPRESENT_PARAMETERS params = {};
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.hDeviceWindow = window;
  params.Windowed = TRUE;
  params.EnableAutoDepthStencil = TRUE;
  params.AutoDepthStencilFormat = D3DFMT_D16;
  IDirect3DDevice9* fresh = nullptr;
  ASSERT_EQ(direct3D()->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                     D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &fresh),
            D3D_OK);
  struct Default {
    const char* name;
    D3DRENDERSTATETYPE state;
    DWORD value;
  };
  for (const Default& d :
       {Default{"ZENABLE", D3DRS_ZENABLE, D3DZB_TRUE},
        Default{"ZWRITEENABLE", D3DRS_ZWRITEENABLE, TRUE},
        Default{"ALPHATESTENABLE", D3DRS_ALPHATESTENABLE, FALSE},
        Default{"SRCBLEND", D3DRS_SRCBLEND, D3DBLEND_ONE},
        Default{"DESTBLEND", D3DRS_DESTBLEND, D3DBLEND_ZERO},
        Default{"CULLMODE", D3DRS_CULLMODE, D3DCULL_CCW},
        Default{"ZFUNC", D3DRS_ZFUNC, D3DCMP_LESSEQUAL}, Default{"ALPHAREF", D3DRS_ALPHAREF, 0},
        Default{"ALPHAFUNC", D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
        Default{"DITHERENABLE", D3DRS_DITHERENABLE, FALSE},
        Default{"ALPHABLENDENABLE", D3DRS_ALPHABLENDENABLE, FALSE},
        Default{"LIGHTING", D3DRS_LIGHTING, TRUE},
        Default{"MULTISAMPLEANTIALIAS", D3DRS_MULTISAMPLEANTIALIAS, TRUE},
        Default{"BLENDOP", D3DRS_BLENDOP, D3DBLENDOP_ADD}}) {
    // A sentinel, so a GetRenderState that writes nothing fails the comparison instead of passing
    // on a leftover zero.
    DWORD value = 0xDEADBEEF;
    EXPECT_EQ(fresh->GetRenderState(d.state, &value), D3D_OK);
    EXPECT_EQ(value, d.value) << d.name;
  }
  DWORD value = 0;
  fresh->GetSamplerState(0, D3DSAMP_MIPFILTER, &value);
  EXPECT_EQ(value, D3DTEXF_NONE);
  fresh->GetSamplerState(0, D3DSAMP_MINFILTER, &value);
  EXPECT_EQ(value, D3DTEXF_POINT);
  fresh->GetTextureStageState(0, D3DTSS_COLOROP, &value);
  EXPECT_EQ(value, D3DTOP_MODULATE);
  fresh->GetTextureStageState(1, D3DTSS_COLOROP, &value);
  EXPECT_EQ(value, D3DTOP_DISABLE);
  // The back buffer took the window's client size.
  EXPECT_EQ(params.BackBufferWidth, 800u);
  EXPECT_EQ(params.BackBufferHeight, 600u);
  // A count of zero shows this test held the only reference to the device.
  EXPECT_EQ(fresh->Release(), 0u);
  DestroyWindow(window);
}

TEST_F(RenderStateTest, AChangedStateReachesTheApiOnce) {
  IDirect3DDevice9* d = device();
  // Depth and blending on, so that their functions matter to the API.
  d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  struct Change {
    const char* name;
    D3DRENDERSTATETYPE state;
    DWORD value;
    bool vulkan;  // Vulkan has such a state (it has no dithering, and multisampling only on
                  // a multisampled back buffer)
  };
  for (const Change& c : {Change{"CULLMODE", D3DRS_CULLMODE, D3DCULL_CW, true},
                          Change{"ZFUNC", D3DRS_ZFUNC, D3DCMP_ALWAYS, true},
                          Change{"ZWRITEENABLE", D3DRS_ZWRITEENABLE, FALSE, true},
                          Change{"ZENABLE", D3DRS_ZENABLE, D3DZB_FALSE, true},
                          Change{"SRCBLEND", D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR, true},
                          Change{"DESTBLEND", D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR, true},
                          Change{"ALPHABLENDENABLE", D3DRS_ALPHABLENDENABLE, FALSE, true},
                          Change{"DITHERENABLE", D3DRS_DITHERENABLE, TRUE, false},
                          Change{"MULTISAMPLEANTIALIAS", D3DRS_MULTISAMPLEANTIALIAS, FALSE, false},
                          Change{"ALPHATESTENABLE", D3DRS_ALPHATESTENABLE, TRUE, true},
                          Change{"ALPHAREF", D3DRS_ALPHAREF, 7, true}}) {
    SCOPED_TRACE(c.name);
    // On Vulkan, dithering and multisampling have no counterpart here, so changing them must add
    // no calls.
    const bool reaches = c.vulkan || !onVulkan();
    // The first draw sends anything left pending from the previous change, so the second one gives
    // the cost of a draw with nothing changed.
    drawCost();
    std::uint64_t steady = drawCost();
    DWORD before = 0;
    d->GetRenderState(c.state, &before);

    // Setting the value it holds sends nothing; so does a change undone before a draw.
    d->SetRenderState(c.state, before);
    EXPECT_EQ(drawCost(), steady);
    d->SetRenderState(c.state, c.value);
    // Setting a new value and then the old one before any draw must cost nothing, so the
    // comparison is made at the draw and not at each set.
    d->SetRenderState(c.state, before);
    EXPECT_EQ(drawCost(), steady);

    // A change is sent with the next draw, and only then.
    d->SetRenderState(c.state, c.value);
    if (reaches) {
      EXPECT_GT(drawCost(), steady);
    } else {
      EXPECT_EQ(drawCost(), steady);
    }
    // The draw after that costs the steady amount again, so the change was sent once.
    EXPECT_EQ(drawCost(), steady);
    DWORD now = 0;
    d->GetRenderState(c.state, &now);
    EXPECT_EQ(now, c.value);
    // Putting the value back keeps each change starting from the same state.
    d->SetRenderState(c.state, before);
  }
}

// Source colour times each factor over a cleared picture (destination factor ZERO). A
// factor that is not offered blends as ONE.
TEST_F(RenderStateTest, EachBlendFactorScalesTheSourceAsItsNameSays) {
  IDirect3DDevice9* d = device();
  // The quad's colour as fractions, alpha 96, matching the ARGB colour drawn below; kDestination
  // matches the clear colour.
  static constexpr float kSource[4] = {200 / 255.0f, 100 / 255.0f, 40 / 255.0f, 96 / 255.0f};
  static constexpr float kDestination[4] = {64 / 255.0f, 128 / 255.0f, 224 / 255.0f, 1.0f};
  struct Factor {
    const char* name;
    DWORD value;
    float (*of)(int channel);  // the factor of a colour channel
  };
  const Factor factors[] = {
      {"ZERO", D3DBLEND_ZERO, [](int) { return 0.0f; }},
      {"ONE", D3DBLEND_ONE, [](int) { return 1.0f; }},
      {"SRCCOLOR", D3DBLEND_SRCCOLOR, [](int c) { return kSource[c]; }},
      {"INVSRCCOLOR", D3DBLEND_INVSRCCOLOR, [](int c) { return 1.0f - kSource[c]; }},
      {"SRCALPHA", D3DBLEND_SRCALPHA, [](int) { return kSource[3]; }},
      {"INVSRCALPHA", D3DBLEND_INVSRCALPHA, [](int) { return 1.0f - kSource[3]; }},
      {"DESTCOLOR", D3DBLEND_DESTCOLOR, [](int c) { return kDestination[c]; }},
      {"INVDESTCOLOR", D3DBLEND_INVDESTCOLOR, [](int c) { return 1.0f - kDestination[c]; }},
      {"not offered (0)", 0, [](int) { return 1.0f; }},
      {"not offered (SRCALPHASAT)", 11, [](int) { return 1.0f; }},
  };
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  for (const Factor& factor : factors) {
    SCOPED_TRACE(factor.name);
    // Cleared for each factor, so DESTCOLOR and INVDESTCOLOR read the same destination every time.
    d->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 64, 128, 224), 1.0f, 0);
    d->SetRenderState(D3DRS_SRCBLEND, factor.value);
    ASSERT_EQ(drawRect(100, 100, 200, 200, D3DCOLOR_ARGB(96, 200, 100, 40)), D3D_OK);
    Rgba expected;
    std::uint8_t* channels[3] = {&expected.r, &expected.g, &expected.b};
    for (int c = 0; c < 3; ++c) {
      *channels[c] = static_cast<std::uint8_t>(kSource[c] * factor.of(c) * 255.0f + 0.5f);
    }
    Image image = readBack();
    // The result's own alpha is copied into the expectation, so only the colour channels are
    // compared.
    expected.a = image.at(150, 150).a;  // the colour channels are what this is about
    expectPixel(image, 150, 150, expected, 2);
  }
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

TEST_F(RenderStateTest, LightingChangesNothingInTheApi) {
  drawCost();
  std::uint64_t steady = drawCost();
  // Turning lighting off must not add any call to the next draw.
  device()->SetRenderState(D3DRS_LIGHTING, FALSE);
  EXPECT_EQ(drawCost(), steady);
}

TEST_F(RenderStateTest, RefusedCallsSayWhyOnceOnStandardError) {
  IDirect3DDevice9* d = device();
  ::testing::internal::CaptureStderr();
  // An out-of-range state is refused twice, and only a single line naming SetRenderState may be
  // written for both calls.
  EXPECT_EQ(d->SetRenderState(D3DRS_COUNT + 5, 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->SetRenderState(D3DRS_COUNT + 5, 1), D3DERR_INVALIDCALL);
  std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(written.find("SetRenderState"), std::string::npos) << written;
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
}

TEST_F(RenderStateTest, DrawsOutsideASceneAreRefused) {
  // No BeginScene is called, so the draw is refused, and so is an EndScene with no scene begun.
  ScreenVertex quad[4] = {};
  EXPECT_EQ(device()->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ScreenVertex)),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device()->EndScene(), D3DERR_INVALIDCALL);
}

}  // namespace
}  // namespace tolvanne::test
