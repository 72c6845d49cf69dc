// Meshes built in code: small vector maths, a mesh builder that keeps every triangle
// facing the way its vertex normals point, parametric primitives and baked lighting.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "scene/scene_format.h"

namespace content {

constexpr float kPi = 3.14159265358979f;

struct Vec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(float s, Vec3 a) { return a * s; }
inline Vec3 mul(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(Vec3 a) { return std::sqrt(dot(a, a)); }
inline Vec3 normalize(Vec3 a) {
  float l = length(a);
  return l > 1e-12f ? a * (1.0f / l) : Vec3{0.0f, 1.0f, 0.0f};
}
inline Vec3 lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }
inline float lerpf(float a, float b, float t) { return a + (b - a) * t; }
inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float smoothstep(float e0, float e1, float x) {
  float t = clampf((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// Colours are linear 0..1 floats, as the vertices carry them.
struct Rgba {
  float r = 1.0f;
  float g = 1.0f;
  float b = 1.0f;
  float a = 1.0f;
};

inline Vec3 rgb(Rgba c) { return {c.r, c.g, c.b}; }
inline Rgba rgba(Vec3 c, float a = 1.0f) { return {c.x, c.y, c.z, a}; }

// A rotation, scale and translation: p' = x * X + y * Y + z * Z + origin.
struct Frame {
  Vec3 axisX{1, 0, 0};
  Vec3 axisY{0, 1, 0};
  Vec3 axisZ{0, 0, 1};
  Vec3 origin{};

  Vec3 point(Vec3 p) const { return axisX * p.x + axisY * p.y + axisZ * p.z + origin; }
  Vec3 direction(Vec3 d) const { return axisX * d.x + axisY * d.y + axisZ * d.z; }
  // Normals transform by the inverse transpose, so non-uniform scales keep them right.
  Vec3 normal(Vec3 n) const;
};

Frame translation(Vec3 t);
Frame scaling(Vec3 s);
// Rotations about one axis, in the left-handed sense of the scene's matrices; compose
// them with `then`.
Frame rotationX(float angle);
Frame rotationY(float angle);
Frame rotationZ(float angle);
// Applies `first`, then `second`.
Frame then(const Frame& first, const Frame& second);
// The frame whose y axis is `up` (unit), the other two chosen around it.
Frame alignY(Vec3 up);

// Up to four palette slots and their weights.
struct Skin {
  float slots[4] = {0, 0, 0, 0};
  float weights[4] = {1, 0, 0, 0};
};

inline Skin rigid(int slot) {
  Skin s;
  s.slots[0] = static_cast<float>(slot);
  return s;
}

class MeshBuilder {
 public:
  std::vector<MeshVertex> vertices;
  std::vector<std::uint16_t> indices;

  // Every vertex added from now on gets this skin.
  Skin skin;

  std::uint32_t vertexCount() const { return static_cast<std::uint32_t>(vertices.size()); }
  std::uint32_t triangleCount() const { return static_cast<std::uint32_t>(indices.size() / 3); }

  std::uint16_t addVertex(Vec3 position, Vec3 normal, float u, float v, Rgba colour = {});
  // Winds the triangle clockwise as seen from the side its vertex normals point to.
  void addTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c);
  void addQuad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d);

  // Moves the vertices from `first` on.
  void transform(std::uint32_t first, const Frame& frame);
  // Sets the colours of the vertices from `first` on.
  void paint(std::uint32_t first, const std::function<Rgba(const MeshVertex&)>& colour);
  void setSkin(std::uint32_t first, const std::function<Skin(const MeshVertex&)>& skinOf);
};

inline Vec3 positionOf(const MeshVertex& v) {
  return {v.position[0], v.position[1], v.position[2]};
}
inline Vec3 normalOf(const MeshVertex& v) { return {v.normal[0], v.normal[1], v.normal[2]}; }

// A grid of (columns + 1) x (rows + 1) vertices over s, t in 0..1, with smooth normals
// from the faces around each vertex. `wrapS` welds the normals of the first and last
// columns (closed tubes); `outward` says which way the surface faces at a point, which
// fixes the winding of the whole grid. Texture coordinates are (s * uScale, t * vScale).
struct GridLayout {
  int columns = 8;
  int rows = 8;
  bool wrapS = false;
  float uScale = 1.0f;
  float vScale = 1.0f;
};
std::uint32_t addGrid(MeshBuilder* mesh, const GridLayout& layout,
                      const std::function<Vec3(float s, float t)>& position,
                      const std::function<Vec3(Vec3 p)>& outward);

// Primitives around the origin; each returns the index of its first vertex.
std::uint32_t addSphere(MeshBuilder* mesh, float radius, int segments, int rings,
                        float uScale = 1.0f, float vScale = 1.0f);
// Radius `radius(t)` and centre height `height(t)` along t = 0 (bottom) .. 1 (top), around y.
std::uint32_t addLathe(MeshBuilder* mesh, int segments, int rows,
                       const std::function<float(float t)>& radius,
                       const std::function<float(float t)>& height, float uScale = 1.0f,
                       float vScale = 1.0f);
// A closed tapered cylinder along y from 0 to height, with caps.
std::uint32_t addCylinder(MeshBuilder* mesh, float bottomRadius, float topRadius, float height,
                          int segments, float uScale = 1.0f, float vScale = 1.0f);
// A ring around y in the xz plane: major radius, tube radius.
std::uint32_t addTorus(MeshBuilder* mesh, float major, float minor, int segments, int sides);
// An axis-aligned box of the given half sizes, flat-shaded.
std::uint32_t addBox(MeshBuilder* mesh, Vec3 half, float uvScale = 1.0f);
// A flat disc in the xz plane facing +y (or -y when `down`).
std::uint32_t addDisc(MeshBuilder* mesh, float radius, int segments, bool down = false);
// A flat-shaded icosphere of the given subdivision, each vertex moved by `displace`
// (a factor on the radius).
std::uint32_t addRock(MeshBuilder* mesh, float radius, int subdivisions,
                      const std::function<float(Vec3 unit)>& displace, bool flat);
// A double-sided quad in the xy plane centred on the origin, facing -z.
std::uint32_t addCard(MeshBuilder* mesh, float halfWidth, float halfHeight, float u0 = 0.0f,
                      float v0 = 0.0f, float u1 = 1.0f, float v1 = 1.0f);

// Deterministic noise and random numbers.
float hash01(std::uint32_t n);
float valueNoise3(Vec3 p);
float fbm3(Vec3 p, int octaves);

class Random {
 public:
  explicit Random(std::uint32_t seed) : state_(seed * 2654435761u + 12345u) {}
  std::uint32_t next();
  float uniform() { return static_cast<float>(next() >> 8) * (1.0f / 16777216.0f); }
  float range(float lo, float hi) { return lo + (hi - lo) * uniform(); }

 private:
  std::uint32_t state_;
};

// The scene's lighting, baked into vertex colours: a low warm sun, a cool sky from
// above, a violet bounce from below and a rim from the far side, times occlusion.
Vec3 bakedLight(Vec3 position, Vec3 normal, float occlusion = 1.0f);
Rgba shade(Vec3 albedo, Vec3 position, Vec3 normal, float occlusion = 1.0f, float alpha = 1.0f);

}  // namespace content
