// The default scene: a floating island at dusk with a dancer on a stage, seen by a
// camera that circles it once a pass.
#pragma once

#include "tools/content/scene_model.h"

namespace content {

SceneDef buildDefaultScene();

}  // namespace content
