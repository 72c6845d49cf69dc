// The program's entry point: the content folder, then one application record for the
// whole run.
#include "app/content_folder.h"
#include "app/session.h"
#include "render/effect_binding.h"
#include "scene/scene_loader.h"

AppState::~AppState() {
  releaseAll(this);
  releaseEffectBinding(&effect);
  releaseScene(&scene);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  moveToDataFolderIfNoContent("tolvanne-bench");
  AppState app;
  runSession(&app, instance);
  return 1;
}
