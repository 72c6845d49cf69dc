/*
 * Creates the Direct3D 9 device on the main window and sets the render, texture stage and sampler
 * states that drawing starts from. Anti-aliasing uses the first sample count that the default
 * adapter accepts. probeMultisample runs the same test on a temporary Direct3D object that it
 * releases, so it needs no device. createDevice keeps the Direct3D object, present parameters and
 * device in AppState.
 */
#include "render/device_setup.h"

namespace {

// Highest first, so the first count that passes is the best one offered.
constexpr D3DMULTISAMPLE_TYPE kSampleChoices[] = {
    D3DMULTISAMPLE_8_SAMPLES, D3DMULTISAMPLE_4_SAMPLES, D3DMULTISAMPLE_2_SAMPLES};

int firstSupportedSamples(IDirect3D9* direct3D, D3DFORMAT format) {
  for (D3DMULTISAMPLE_TYPE samples : kSampleChoices) {
    // Tested for windowed use (TRUE), since the device below is created windowed.
    if (direct3D->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, format, TRUE,
                                             samples, nullptr) == D3D_OK) {
      return static_cast<int>(samples);
    }
  }
  // 0 is D3DMULTISAMPLE_NONE.
  return 0;
}

void setFixedStates(IDirect3DDevice9* device) {
  device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
  device->SetRenderState(D3DRS_DITHERENABLE, TRUE);
  // A pixel passes the alpha test only when its alpha is above 0, so fully transparent texels
  // write neither colour nor depth.
  device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  device->SetRenderState(D3DRS_ALPHAREF, 0);
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  // This is only the starting state: each mesh sets its own cull mode from its surface while it is
  // drawn.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

  // Stage 0 multiplies the vertex colour by the texture, for both colour and alpha.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TEXTURE);

  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
}

}  // namespace

int pickMultisampleType(AppState* app, D3DFORMAT format) {
  return firstSupportedSamples(app->direct3D, format);
}

int probeMultisample() {
  IDirect3D9* direct3D = Direct3DCreate9(D3D_SDK_VERSION);
  if (!direct3D) return 0;
  D3DDISPLAYMODE mode = {};
  direct3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
  int samples = firstSupportedSamples(direct3D, mode.Format);
  direct3D->Release();
  return samples;
}

int createDevice(AppState* app) {
  app->direct3D = Direct3DCreate9(D3D_SDK_VERSION);
  if (!app->direct3D) return 0;

  D3DDISPLAYMODE mode = {};
  app->direct3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);

  D3DPRESENT_PARAMETERS& params = app->presentParams;
  params = {};
  // A size of 0 makes the back buffer take the size of the window's client area.
  params.BackBufferWidth = 0;
  params.BackBufferHeight = 0;
  params.BackBufferFormat = mode.Format;
  params.BackBufferCount = 1;
  // Only antiAlias == 1 asks for samples. If the adapter refuses 8 but accepts 4, this gives
  // D3DMULTISAMPLE_4_SAMPLES; if it accepts none, the result 0 means no multisampling.
  params.MultiSampleType =
      app->antiAlias == 1 ? static_cast<D3DMULTISAMPLE_TYPE>(pickMultisampleType(app, mode.Format))
                          : D3DMULTISAMPLE_NONE;
  params.MultiSampleQuality = 0;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.hDeviceWindow = app->mainWindow;
  params.Windowed = TRUE;
  params.EnableAutoDepthStencil = TRUE;
  params.AutoDepthStencilFormat = D3DFMT_D16;
  params.Flags = 0;
  params.FullScreen_RefreshRateInHz = 0;
  params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;

  // Hardware vertex processing is tried first, and software vertex processing only when that
  // fails.
  if (app->direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, app->mainWindow,
                                  D3DCREATE_HARDWARE_VERTEXPROCESSING, &params,
                                  &app->device) != D3D_OK &&
      app->direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, app->mainWindow,
                                  D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params,
                                  &app->device) != D3D_OK) {
    // app->direct3D stays set on this path.
    return 0;
  }

  // The viewport is 800 x 600 from the top-left corner, with depth 0 to 1, whatever the back
  // buffer size is.
  D3DVIEWPORT9 viewport = {0, 0, 800, 600, 0.0f, 1.0f};
  if (app->device->SetViewport(&viewport) != D3D_OK) return 0;
  setFixedStates(app->device);
  return 1;
}
