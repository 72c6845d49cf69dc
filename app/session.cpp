/*
 * Runs one benchmark session, from the settings dialog to release. startUp sets up the window,
 * device, sound, archive, content and effect in that order and stops at the first step that fails.
 * Whatever was made before the failure is released by releaseAll. The loop hands waiting messages
 * to the window procedure and renders a frame whenever none is waiting. It ends on WM_QUIT or when
 * renderFrame returns 0.
 */
#include "app/session.h"

#include "app/main_window.h"
#include "app/settings_dialog.h"
#include "bench/frame_driver.h"
#include "io/pack_archive.h"
#include "io/texture_loader.h"
#include "render/camera.h"
#include "render/device_setup.h"
#include "scene/scene_loader.h"
#include "sound/sound_setup.h"

namespace {

// Releases the object and nulls the pointer, so a second call on the same field does nothing.
template <typename T>
void releaseAndClear(T*& object) {
  if (object) {
    object->Release();
    object = nullptr;
  }
}

}  // namespace

void showStartUpFailure() { MessageBoxA(nullptr, "初期化に失敗しました", "Error!!", MB_ICONERROR); }

int loadContent(AppState* app) {
  if (loadTexture(app->device, &app->backgroundTexture, "BG.bmp") != 0) return 0;
  if (loadTexture(app->device, &app->chipTexture, "Chip.bmp") != 0) return 0;
  if (loadScene(app->device, &app->scene) != 0) return 0;
  // The music object is stored in the record before it is opened, so a failed open still leaves it
  // for releaseAll to close and delete.
  app->music = new CDirectSoundWave;
  if (openMusic(app->music, app->directSound) != 0) return 0;
  app->music->setMasterVolume(-400);
  return 1;
}

int startUp(AppState* app, HINSTANCE instance) {
  if (createMainWindow(app, instance) != 1) return 0;
  if (createDevice(app) != 1) return 0;
  if (setUpSound(app) != 1) return 0;
  if (mountArchive(app->mainWindow) != 0) return 0;
  if (loadContent(app) != 1) return 0;
  if (createEffectBinding(&app->effect, app->device, instance) != 0) return 0;

  setInitialConstants(&app->effect, &kIdentityMatrix);
  setUpProjection(&app->effect, &app->scene);

  app->music->play(-1, 0);
  // The first pass is timed from here, after the music has started.
  app->passStart = timeGetTime();
  return 1;
}

void releaseAll(AppState* app) {
  releaseAndClear(app->backgroundTexture);
  releaseAndClear(app->chipTexture);
  releaseEffectBinding(&app->effect);
  releaseScene(&app->scene);
  if (app->music) {
    app->music->close();
    delete app->music;
    app->music = nullptr;
  }
  unmountArchive();
  // The device is released after the textures, effect and scene made with it, and Direct3D after
  // the device.
  releaseAndClear(app->device);
  releaseAndClear(app->direct3D);
  releaseAndClear(app->primaryBuffer);
  releaseAndClear(app->directSound);
}

int runSession(AppState* app, HINSTANCE instance) {
  LaunchSettings settings;
  SettingsDialogContext context;
  context.instance = instance;
  context.settings = &settings;
  context.startPicture = nullptr;
  context.pictureDC = nullptr;
  // Any result but 1, the OK button's, ends the session before start-up, with nothing yet to
  // release.
  if (DialogBoxParamA(instance, "DIALOGWND", nullptr, settingsDialogProc,
                      reinterpret_cast<LPARAM>(&context)) != 1) {
    return 1;
  }
  app->windowed = settings.windowed;
  app->antiAlias = settings.antiAlias;

  if (startUp(app, instance) != 1) {
    showStartUpFailure();
    releaseAll(app);
    return 1;
  }

  MSG msg;
  for (;;) {
    // PM_NOREMOVE only tests for a message. GetMessageA then removes it and returns 0 for WM_QUIT,
    // which PostQuitMessage sends when the window is destroyed.
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (GetMessageA(&msg, nullptr, 0, 0) == 0) break;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    } else if (renderFrame(app) == 0) {
      break;
    }
  }
  releaseAll(app);
  return 1;
}
