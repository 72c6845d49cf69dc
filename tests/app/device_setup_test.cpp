/*
 * Checks device creation through startDevice: the render states and present parameters it sets,
 * how the multisample count follows TOLVANNE_MULTISAMPLE_MAX and the antiAlias setting, and that
 * releaseAll releases each object once. The fixture clears the variable and reloads the test
 * controls after each test, so a limit set by one test does not reach the next.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/session.h"
#include "platform/win32/test_controls.h"
#include "tests/app/app_fixture.h"

namespace {

class DeviceSetup : public testing::Test {
 protected:
  void TearDown() override {
    unsetenv("TOLVANNE_MULTISAMPLE_MAX");
    tolvanne::win32::reloadTestControls();
  }
  void limitSamples(const char* max) {
    // The third argument 1 overwrites a limit already set.
    setenv("TOLVANNE_MULTISAMPLE_MAX", max, 1);
    tolvanne::win32::reloadTestControls();
  }
};

TEST_F(DeviceSetup, SetsTheFixedStatesAndAWindowedImmediateDevice) {
  auto app = tolvanne::test::startDevice();
  ASSERT_TRUE(app);
  const std::pair<D3DRENDERSTATETYPE, DWORD> expected[] = {{D3DRS_MULTISAMPLEANTIALIAS, TRUE},
                                                           {D3DRS_DITHERENABLE, TRUE},
                                                           {D3DRS_ALPHATESTENABLE, TRUE},
                                                           {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
                                                           {D3DRS_ALPHAREF, 0},
                                                           {D3DRS_ZWRITEENABLE, TRUE},
                                                           {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
                                                           {D3DRS_ZENABLE, D3DZB_TRUE},
                                                           {D3DRS_CULLMODE, D3DCULL_NONE},
                                                           {D3DRS_LIGHTING, FALSE},
                                                           {D3DRS_ALPHABLENDENABLE, TRUE},
                                                           {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
                                                           {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}};
  for (const auto& [state, value] : expected) {
    // A value no expected state has, so a getter that writes nothing fails the check.
    DWORD actual = 0xDEADBEEF;
    EXPECT_EQ(app->device->GetRenderState(state, &actual), D3D_OK);
    EXPECT_EQ(actual, value) << "render state " << state;
  }
  EXPECT_EQ(app->presentParams.Windowed, TRUE);
  // A back buffer of 0 x 0 takes the window's client size.
  EXPECT_EQ(app->presentParams.BackBufferWidth, 800u);
  EXPECT_EQ(app->presentParams.BackBufferHeight, 600u);
  EXPECT_EQ(app->presentParams.AutoDepthStencilFormat, D3DFMT_D16);
  EXPECT_EQ(app->presentParams.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
  releaseAll(app.get());
}

TEST_F(DeviceSetup, MultisampleChoiceFollowsWhatTheAdapterOffers) {
  struct Case {
    const char* max;
    int antiAlias;
    DWORD samples;
  };
  // The driver here offers 4 samples and no other count, so 8 is refused.
  for (Case c : {Case{"8", 1, 4}, Case{"4", 1, 4}, Case{"3", 1, 0}, Case{"0", 1, 0},
                 Case{"8", 0, 0}, Case{"8", 2, 0}}) {
    limitSamples(c.max);
    auto app = tolvanne::test::startDevice(c.antiAlias);
    ASSERT_TRUE(app) << "max " << c.max;
    EXPECT_EQ(app->presentParams.MultiSampleType, c.samples)
        << "max " << c.max << ", antiAlias " << c.antiAlias;
    releaseAll(app.get());
  }
  // probeMultisample takes no app state and reports the offered count under the current limit.
  limitSamples("0");
  EXPECT_EQ(probeMultisample(), 0);
  limitSamples("8");
  EXPECT_EQ(probeMultisample(), 4);
}

TEST_F(DeviceSetup, ReleaseAllReleasesEachObjectOnceAndMayRunTwice) {
  auto app = tolvanne::test::startDevice();
  ASSERT_TRUE(app);
  IDirect3DDevice9* device = app->device;
  IDirect3D9* direct3D = app->direct3D;
  // Extra references keep both objects alive, so the Release calls below can count what releaseAll
  // left.
  device->AddRef();
  direct3D->AddRef();
  releaseAll(app.get());
  EXPECT_EQ(app->device, nullptr);
  EXPECT_EQ(app->direct3D, nullptr);
  // A second run finds the fields null and must release nothing more.
  releaseAll(app.get());
  EXPECT_EQ(device->Release(), 0u);  // only our reference was left
  EXPECT_EQ(direct3D->Release(), 0u);
}

}  // namespace
