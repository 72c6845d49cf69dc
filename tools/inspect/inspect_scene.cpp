// tolvanne-inspect scene FILE [--at MS]...: loads FILE with the system's scene loader on
// a headless device and prints the records as JSON, field names as the records name
// them; one "evaluations" entry per --at, after evaluateMotions at that time.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "scene/motion_evaluation.h"
#include "scene/scene_loader.h"
#include "tools/inspect/inspect_commands.h"
#include "tools/inspect/inspect_device.h"

namespace {

using Json = nlohmann::ordered_json;

// A float as the shortest decimal that reads back as it (0.8, not 0.800000011920929);
// null when it is not finite, as JSON has no such numbers.
Json number(float value) {
  // to_chars without a precision writes the shortest text that reads back as the same float, and
  // strtod turns that text into the double the JSON holds. So 0.8f gives "0.8" and then the double
  // 0.8, where widening the float directly would print 0.800000011920929. 32 characters hold any
  // such text and the terminator, which to_chars does not write itself.
  if (!std::isfinite(value)) return nullptr;
  char text[32];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
  *end.ptr = 0;
  return std::strtod(text, nullptr);
}

Json matrixJson(const D3DXMATRIX& m) {
  Json values = Json::array();
  // Row by row: i runs over the 16 elements as row i / 4, column i % 4, so i = 6 is m[1][2].
  for (int i = 0; i < 16; ++i) values.push_back(number(m.m[i / 4][i % 4]));
  return values;
}

Json floatsJson(const float* values, int count) {
  Json out = Json::array();
  for (int i = 0; i < count; ++i) out.push_back(number(values[i]));
  return out;
}

// The created texture's edge, or null without a texture.
Json textureEdgeJson(IDirect3DTexture9* texture) {
  D3DSURFACE_DESC desc = {};
  // Level 0 is the largest level, so its width is the edge of the texture the device made, shown
  // beside the textureWidth and textureHeight the surface records.
  if (texture == nullptr || texture->GetLevelDesc(0, &desc) != D3D_OK) return nullptr;
  return desc.Width;
}

Json sceneJson(const SceneData& scene) {
  Json out;
  out["cameraCount"] = scene.cameraCount;
  Json cameras = Json::array();
  for (unsigned i = 0; i < scene.cameraCount; ++i) {
    const SceneCamera& c = scene.cameras[i];
    cameras.push_back({{"fieldOfView", number(c.fieldOfView)}, {"motionIndex", c.motionIndex}});
  }
  out["cameras"] = cameras;
  out["lightCount"] = scene.lightCount;
  out["layerCount"] = scene.layerCount;
  Json layers = Json::array();
  for (unsigned i = 0; i < scene.layerCount; ++i) {
    const Layer& layer = scene.layers[i];
    Json meshes = Json::array();
    for (unsigned m = 0; m < layer.meshCount; ++m) {
      const Mesh& mesh = layer.meshes[m];
      meshes.push_back({{"vertexCount", mesh.vertexCount},
                        {"triangleCount", mesh.triangleCount},
                        {"surfaceIndex", mesh.surfaceIndex}});
    }
    Json links = Json::array();
    for (unsigned k = 0; k < layer.linkCount; ++k) {
      links.push_back({{"motionIndex", layer.links[k].motionIndex},
                       {"paletteSlot", layer.links[k].paletteSlot}});
    }
    Json entry;
    entry["motionIndex"] = layer.motionIndex;
    entry["paletteSlot"] = layer.paletteSlot;
    entry["meshCount"] = layer.meshCount;
    entry["meshes"] = meshes;
    entry["boneCount"] = layer.boneCount;
    entry["linkCount"] = layer.linkCount;
    entry["links"] = links;
    layers.push_back(entry);
  }
  out["layers"] = layers;
  out["motionCount"] = scene.motionCount;
  Json motions = Json::array();
  for (unsigned i = 0; i < scene.motionCount; ++i) {
    const Motion& motion = scene.motions[i];
    Json envelopes = Json::array();
    // Envelopes have no count field here; every element of the motion's envelope container is
    // listed.
    for (const Envelope& e : motion.envelopes) {
      envelopes.push_back({{"keyCount", e.keyCount},
                           {"preBehavior", e.preBehavior},
                           {"postBehavior", e.postBehavior}});
    }
    Json entry;
    entry["parentIndex"] = motion.parentIndex;
    entry["pivot"] = floatsJson(motion.pivot, 3);
    entry["inverseRestMatrix"] = matrixJson(motion.inverseRestMatrix);
    entry["envelopes"] = envelopes;
    motions.push_back(entry);
  }
  out["motions"] = motions;
  out["surfaceCount"] = scene.surfaceCount;
  Json surfaces = Json::array();
  for (unsigned i = 0; i < scene.surfaceCount; ++i) {
    const Surface& s = scene.surfaces[i];
    Json entry;
    entry["shadingType"] = s.shadingType;
    entry["blendMode"] = s.blendMode;
    entry["diffuse"] = floatsJson(s.diffuse, 4);
    entry["emissive"] = number(s.emissive);
    entry["specular"] = number(s.specular);
    entry["specularPower"] = number(s.specularPower);
    entry["doubleSided"] = s.doubleSided;
    entry["textureWidth"] = s.textureWidth;
    entry["textureHeight"] = s.textureHeight;
    entry["textureEdge"] = textureEdgeJson(s.texture);
    entry["toonWidth"] = s.toonWidth;
    entry["toonHeight"] = s.toonHeight;
    entry["toonEdge"] = textureEdgeJson(s.toonTexture);
    surfaces.push_back(entry);
  }
  out["surfaces"] = surfaces;
  return out;
}

Json evaluationJson(std::int32_t time, SceneData* scene) {
  // evaluateMotions writes matrices into the scene's motions, which are read back below. Its
  // result is recorded, not checked, so the matrices are printed whatever it returns.
  const int result = evaluateMotions(time, scene);
  Json motions = Json::array();
  for (unsigned i = 0; i < scene->motionCount; ++i) {
    const Motion& m = scene->motions[i];
    motions.push_back({{"localMatrix", matrixJson(m.localMatrix)},
                       {"chainMatrix", matrixJson(m.chainMatrix)},
                       {"worldMatrix", matrixJson(m.worldMatrix)}});
  }
  Json out;
  out["time"] = time;
  out["result"] = result;
  out["motions"] = motions;
  return out;
}

// Accepts only a whole base-10 number that fills the text and fits in 32 bits; negative times
// pass. "250" gives 250, while "", "12ms" and "3000000000" are refused (no digits, trailing text,
// out of range). errno is cleared first because strtoll only sets it on failure.
bool parseTime(const char* text, std::int32_t* time) {
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != 0 || value < INT32_MIN || value > INT32_MAX) {
    return false;
  }
  *time = static_cast<std::int32_t>(value);
  return true;
}

}  // namespace

int inspectScene(int argc, char** argv) {
  const char* path = nullptr;
  std::vector<std::int32_t> times;
  for (int i = 0; i < argc; ++i) {
    // --at takes the next argument as its time; a trailing --at with nothing after it falls
    // through to the usage error, as it starts with '-'.
    if (std::strcmp(argv[i], "--at") == 0 && i + 1 < argc) {
      std::int32_t time = 0;
      if (!parseTime(argv[++i], &time)) {
        std::fprintf(stderr, "tolvanne-inspect: --at takes whole milliseconds, not '%s'\n",
                     argv[i]);
        return 2;
      }
      times.push_back(time);
    } else if (path == nullptr && argv[i][0] != '-') {
      path = argv[i];
    } else {
      std::fprintf(stderr, "usage: tolvanne-inspect scene FILE [--at MS]...\n");
      return 2;
    }
  }
  if (path == nullptr) {
    std::fprintf(stderr, "usage: tolvanne-inspect scene FILE [--at MS]...\n");
    return 2;
  }

  // The loader creates the surfaces' textures on this device, so it must exist before the scene is
  // read.
  InspectDevice headless;
  std::string error;
  if (!headless.create(&error)) {
    std::fprintf(stderr, "tolvanne-inspect: %s\n", error.c_str());
    return 1;
  }
  SceneData scene;
  SceneReadStatus status;
  if (loadSceneFile(&scene, headless.device, path, &status) != 0) {
    std::fprintf(stderr, "tolvanne-inspect: %s: %s\n", path, status.message);
    // Freed on failure too, so whatever the loader made before refusing is released.
    releaseScene(&scene);
    return 1;
  }
  // The JSON is built before releaseScene, as sceneJson queries the scene's textures; the --at
  // evaluations run in the order given, on the one loaded scene.
  Json out = sceneJson(scene);
  Json evaluations = Json::array();
  for (std::int32_t time : times) evaluations.push_back(evaluationJson(time, &scene));
  out["evaluations"] = evaluations;
  releaseScene(&scene);
  // Indented, unlike the one-line output of the image and wave subcommands.
  std::printf("%s\n", out.dump(2).c_str());
  return 0;
}
