// The program's entry point: one application record for the whole run.
#include "app/session.h"
#include "render/effect_binding.h"
#include "scene/scene_loader.h"

AppState::~AppState() {
  releaseAll(this);
  releaseEffectBinding(&effect);
  releaseScene(&scene);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  AppState app;
  runSession(&app, instance);
  return 1;
}
