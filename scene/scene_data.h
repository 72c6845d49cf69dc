// The scene in memory: layers with their meshes on the device, surfaces with their
// textures, motions with their envelopes, cameras and lights. Every array, name and
// device resource is owned by the record that holds it and freed by releaseScene.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9_math.h"

constexpr std::uint16_t kNoIndex = 0xFFFF;
constexpr std::uint16_t kPaletteSlots = 80;  // slots of 80 or more set nothing

// The layer pair that the draw passes morph: mesh k of the base is drawn towards
// mesh k of the target.
constexpr std::uint16_t kMorphBaseLayer = 30;
constexpr std::uint16_t kMorphTargetLayer = 31;

struct SceneCamera {
  char* name = nullptr;
  float fieldOfView = 0.0f;
  std::uint16_t motionIndex = 0;
};

struct SceneLight {};  // no data: the scene keeps only how many there are

struct Mesh {
  std::uint32_t vertexCount = 0;  // low 16 bits used
  IDirect3DVertexBuffer9* vertexBuffer = nullptr;
  std::uint32_t triangleCount = 0;  // low 16 bits used
  IDirect3DIndexBuffer9* indexBuffer = nullptr;
  std::uint16_t surfaceIndex = 0;
};

struct MotionLink {
  std::uint16_t motionIndex = 0;  // kNoIndex: the layer's own matrix
  std::uint16_t paletteSlot = 0;  // 80 or more: sets nothing
};

struct Bone {
  char* name = nullptr;
  float restPosition[3] = {};
  float restDirection[3] = {};
  float restLength = 0.0f;
  std::uint16_t motionIndex = 0;
};

struct Layer {
  char* name = nullptr;
  float bounds[6] = {};
  std::uint32_t showValue = 0;
  std::uint16_t meshCount = 0;
  Mesh* meshes = nullptr;
  std::uint16_t boneCount = 0;
  Bone* bones = nullptr;
  std::uint16_t motionIndex = 0;  // kNoIndex: identity
  std::uint16_t paletteSlot = 0;  // 80 or more: none
  std::uint16_t linkCount = 0;
  MotionLink* links = nullptr;
};

struct Surface {
  char* name = nullptr;
  std::uint32_t shadingType = 0;  // 0 Constant, 1 Lambert, 2 Phong, 3 Blinn, 4 Toon
  std::uint32_t blendMode = 0;    // 0..6; above 6 the blend state is left as it is
  float diffuse[4] = {};
  float emissive = 0.0f;
  float specular = 0.0f;
  float specularPower = 0.0f;
  std::uint32_t doubleSided = 0;  // lowest byte non-zero: no culling
  IDirect3DTexture9* texture = nullptr;
  std::int32_t textureWidth = 0;
  std::int32_t textureHeight = 0;
  IDirect3DTexture9* toonTexture = nullptr;
  std::int32_t toonWidth = 0;
  std::int32_t toonHeight = 0;
  float edgeColor[4] = {};
  float edgeSize = 0.0f;
};

struct EnvelopeKey {
  float value = 0.0f;
  std::int32_t time = 0;  // ms
  std::uint16_t shape = 0;
  float params[6] = {};
};

// What the evaluation needs of the segment from a key to the next, worked out once.
struct EnvelopeSegment {
  std::int32_t time = 0;    // the first key's
  std::int32_t end = 0;     // the next key's
  float span = 0.0f;        // the time to the next key, as the evaluation divides by it
  std::uint16_t shape = 0;  // the next key's
  float value = 0.0f;       // the first key's
  float next = 0.0f;        // the next key's
  float out = 0.0f;         // the tangent leaving the first key (Hermite shapes)
  float in = 0.0f;          // the tangent reaching the next key (Hermite shapes)
};

struct Envelope {
  std::uint16_t keyCount = 0;
  EnvelopeKey* keys = nullptr;
  std::uint16_t preBehavior = 0;
  std::uint16_t postBehavior = 0;
  // keyCount - 1 segments worked out from the keys by prepareEnvelope
  // (motion_evaluation.h), which the loader calls; null until then, and the evaluation
  // works them out at every time.
  EnvelopeSegment* segments = nullptr;
  // Set by prepareEnvelope when the key times rise strictly: then one segment holds any
  // time of the range, and the evaluation may start from the one it found last. Used only
  // together with the segments.
  bool rising = false;
};

constexpr D3DXMATRIX kIdentityMatrix = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

// Channels: position x, y, z; rotation x, y, z; scale x, y, z.
constexpr int kEnvelopeChannels = 9;

// A stretch of times [start, end) over which an animated channel's value comes one way,
// kept from the time that found it for the times after it. Inside a segment (kHermite,
// kLinear, kBezier; kHeld for a step) the value is the segment's at the time x + the
// segment's time, where x = base + sign x t is the time that the behaviours move t to less
// the segment's time, plus `offset`; before the first key or after the last, a held value
// (kHeld: `offset` itself) or a line (kLine: offset + x x slope / span). The segment's
// value, span and tangents are copied in: the arithmetic is the evaluation's, to the bit.
// `inKeys`: the time is t itself, inside the keys, and the piece may step on to the next
// segment. `period` (after the last key, under repeat or oscillate): the same values come
// again over [start, end) moved on by whole periods.
struct ChannelPiece {
  enum Kind : std::uint8_t { kHermite, kLinear, kHeld, kLine, kBezier };
  std::int64_t start = 0;  // empty until worked out
  std::int64_t end = 0;
  std::int64_t base = 0;
  std::int64_t sign = 0;    // 1, or -1 when reflected
  std::int64_t period = 0;  // 0: none
  float value = 0.0f;       // the segment's first key's value (kHermite, kLinear)
  float next = 0.0f;        // the next key's (kHermite, kLinear)
  float out = 0.0f;         // kHermite
  float in = 0.0f;          // kHermite
  float offset = 0.0f;      // what the behaviours add; kHeld: the value
  float slope = 0.0f;       // kLine
  float span = 1.0f;        // kHermite, kLinear, kLine
  std::uint32_t segment = 0;
  Kind kind = kHeld;
  bool inKeys = false;
};

// What evaluateMotions keeps of a prepared motion from one time to the next, so that it
// works out again only what changed (prepareMotion in motion_evaluation.h).
struct MotionState {
  bool prepared = false;
  // The matrices hold what the channels below give (false until the first evaluation,
  // and after updateLocalMatrix or updateWorldMatrix is called on their own).
  bool current = false;
  bool restIsIdentity = false;
  bool hasPivot = false;      // a pivot other than (0, 0, 0)
  bool chainChanged = false;  // at the last evaluation
  std::uint8_t animatedCount = 0;
  // The channels with two keys or more: first the risingCount whose keys rise
  // (Envelope::rising), then the others.
  std::uint8_t animated[kEnvelopeChannels] = {};
  std::uint8_t risingCount = 0;
  std::uint16_t animatedBits[kEnvelopeChannels] = {};  // 1 << animated[k]
  float channels[kEnvelopeChannels] = {};              // the values last evaluated
  D3DXMATRIX rotation = kIdentityMatrix;               // of channels 3, 4, 5
  float pivotTerms[4] = {};  // -pivot scaled and rotated: row 4 less the position; 0 without pivot
  float negatedPivot[4] = {};  // 0, then -pivot: lined up with channels 5 to 8 (5 unused)
  ChannelPiece pieces[kEnvelopeChannels];  // of rising channel animated[k], the piece found last
  ChannelPiece otherPieces[kEnvelopeChannels];  // the last with a period before it, if any
};

struct Motion {
  D3DXMATRIX localMatrix = kIdentityMatrix;
  D3DXMATRIX chainMatrix = kIdentityMatrix;
  D3DXMATRIX worldMatrix = kIdentityMatrix;
  D3DXMATRIX inverseRestMatrix = kIdentityMatrix;
  Envelope envelopes[kEnvelopeChannels] = {};
  float pivot[3] = {};
  std::uint16_t parentIndex = kNoIndex;
  Motion* parent = nullptr;
  MotionState state;
};

struct SceneData {
  std::uint16_t layerCount = 0;
  Layer* layers = nullptr;
  std::uint16_t motionCount = 0;
  Motion* motions = nullptr;
  std::uint16_t surfaceCount = 0;
  Surface* surfaces = nullptr;
  std::uint16_t cameraCount = 0;
  SceneCamera* cameras = nullptr;
  std::uint16_t lightCount = 0;
  SceneLight* lights = nullptr;
};
