// The default scene as the content builder assembles it, before it becomes a scene
// file: layers of meshes, surfaces with their textures, motions with their envelopes,
// cameras and lights.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scene/scene_data.h"
#include "tools/content/geometry.h"

namespace content {

// w x h texels, four bytes each (blue, green, red, alpha), the top row first.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgra;

  void set(int x, int y, Rgba c);
  Rgba get(int x, int y) const;
};

struct SurfaceDef {
  std::string name;
  std::uint32_t shadingType = 1;  // 0 Constant, 1 Lambert, 2 Phong, 3 Blinn, 4 Toon
  std::uint32_t blendMode = 0;
  Rgba diffuse;
  float emissive = 1.0f;  // the lit passes scale the vertex colours by it
  float specular = 0.0f;
  float specularPower = 1.0f;
  bool doubleSided = false;
  std::optional<Image> texture;
  std::optional<Image> toonRamp;
  Rgba edgeColor{0.05f, 0.04f, 0.08f, 1.0f};
  float edgeSize = 0.004f;
};

struct MeshDef {
  MeshBuilder mesh;
  std::uint16_t surface = 0;
};

struct LinkDef {
  std::uint16_t motion = kNoIndex;  // kNoIndex: the layer's own matrix
  std::uint16_t slot = 0;
};

struct BoneDef {
  std::string name;
  Vec3 restPosition;
  Vec3 restDirection;
  float restLength = 0.0f;
  std::uint16_t motion = 0;
};

struct LayerDef {
  std::string name;
  std::vector<MeshDef> meshes;
  std::uint16_t motion = kNoIndex;
  std::uint16_t slot = 0;
  std::vector<LinkDef> links;
  std::vector<BoneDef> bones;
};

// Channels in the order of the motion record: position x, y, z; rotation x, y, z (pitch,
// yaw, roll); scale x, y, z.
enum Channel { kPosX, kPosY, kPosZ, kRotX, kRotY, kRotZ, kSclX, kSclY, kSclZ };

struct EnvelopeDef {
  std::vector<EnvelopeKey> keys;
  std::uint16_t pre = 1;
  std::uint16_t post = 1;
};

struct MotionDef {
  std::uint16_t parent = kNoIndex;
  Vec3 pivot;
  EnvelopeDef channels[9];
  // Channel values of the bind pose; with `bindPose`, the motion gets the inverse of its
  // chain matrix in that pose as its inverse rest matrix.
  float rest[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
  bool bindPose = false;
};

struct CameraDef {
  std::string name;
  float fieldOfView = 0.8f;
  std::uint16_t motion = 0;
};

struct SceneDef {
  std::vector<LayerDef> layers;
  std::vector<MotionDef> motions;
  std::vector<SurfaceDef> surfaces;
  std::vector<CameraDef> cameras;
};

// Key helpers. Shapes: 0 TCB, 1 and 2 Hermite, 3 linear, 4 stepped, 5 Bezier.
EnvelopeKey key(float value, std::int32_t time, std::uint16_t shape = 0);
EnvelopeKey tcbKey(float value, std::int32_t time, float tension, float continuity, float bias);
EnvelopeKey hermiteKey(float value, std::int32_t time, float inTangent, float outTangent,
                       std::uint16_t shape = 1);
// Bezier: the key's handle time offset (ms) and the value offsets of its two handles.
EnvelopeKey bezierKey(float value, std::int32_t time, float handleTime, float inValue,
                      float outValue);

// A channel that holds one value at every time.
EnvelopeDef constant(float value);

// The scene file's bytes. The inverse rest matrices are computed here.
std::vector<std::uint8_t> writeSceneFile(const SceneDef& scene);

struct SceneTotals {
  std::uint32_t layers = 0;
  std::uint32_t meshes = 0;
  std::uint32_t vertices = 0;
  std::uint32_t triangles = 0;
  std::uint32_t drawnTriangles = 0;  // in layers the frame loop draws
};
SceneTotals countScene(const SceneDef& scene);

}  // namespace content
