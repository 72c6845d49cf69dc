/*
 * Computes on the CPU, in doubles, the vertex shading that the effect's techniques describe. One
 * call morphs a base vertex toward a target, may push an edge vertex out along its normal, skins
 * the point and the normal through palette entries, and transforms the point by the
 * world-view-projection matrix. Then it lights the colour according to the shading kind. Colours
 * and alpha are clamped to 0..1 and returned as floats in a ShadedVertex.
 */
#include "tests/effect/shading_reference.h"

#include <algorithm>
#include <cmath>

namespace tolvanne::test {
namespace {

// A double-precision vector, so the reference keeps more precision than float vertex data.
struct Vec3 {
  double x = 0, y = 0, z = 0;
};

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(double s, Vec3 v) { return {s * v.x, s * v.y, s * v.z}; }
Vec3 operator-(Vec3 v) { return {-v.x, -v.y, -v.z}; }
double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 normalized(Vec3 v) {
  double length = std::sqrt(dot(v, v));
  // A zero-length vector gives the zero vector rather than dividing by zero.
  return length > 0 ? (1.0 / length) * v : Vec3{};
}
Vec3 vec3(const float* v) { return {v[0], v[1], v[2]}; }
Vec3 vec3(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }
Vec3 rgb(const std::array<float, 4>& v) { return {v[0], v[1], v[2]}; }

// (x, y, z, w) times the first three columns of the matrix.
Vec3 times(Vec3 v, double w, const D3DXMATRIX& m) {
  // With w = 1 the fourth row adds the translation; with w = 0 it is ignored, which is how normals
  // are transformed.
  Vec3 out;
  double* outs[3] = {&out.x, &out.y, &out.z};
  for (int column = 0; column < 3; ++column) {
    *outs[column] =
        v.x * m.m[0][column] + v.y * m.m[1][column] + v.z * m.m[2][column] + w * m.m[3][column];
  }
  return out;
}

const D3DXMATRIX& paletteEntry(const ShadingConstants& c, float index) {
  // The float index is floored and clamped to the 75 entries: 2.9 selects 2, -1 selects 0, 80
  // selects 74.
  int element = static_cast<int>(std::floor(index));
  return c.palette[static_cast<std::size_t>(std::clamp(element, 0, 74))];
}

// The first weight always applies; each of the others only when strictly positive.
Vec3 skin(const ShadingConstants& c, const MeshVertex& v, Vec3 p, double w) {
  // For example, weights (0.5, 0.5, 0, 0) add half of each of the first two entries' results; a
  // zero first weight still contributes, as a zero term.
  Vec3 sum =
      static_cast<double>(v.blendWeights[0]) * times(p, w, paletteEntry(c, v.blendIndices[0]));
  for (int i = 1; i < 4; ++i) {
    if (v.blendWeights[i] > 0) {
      sum = sum + static_cast<double>(v.blendWeights[i]) *
                      times(p, w, paletteEntry(c, v.blendIndices[i]));
    }
  }
  return sum;
}

// Light directions point the way the light travels, so a surface is lit when its normal faces
// against them; the result is never negative.
double lightTerm(Vec3 n, Vec3 travel) { return std::max(dot(n, -travel), 0.0); }

// 2^(e log2 x), with x = 0 giving 0 for a positive exponent.
double power(double x, double e) {
  // Avoids log2 of zero or a negative: 0 for a positive exponent, 1 otherwise.
  if (x <= 0) return e > 0 ? 0.0 : 1.0;
  return std::exp2(e * std::log2(x));
}

float clamp01(double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); }

}  // namespace

ShadedVertex shadeVertex(Shading shading, bool morph, const ShadingConstants& c,
                         const MeshVertex& base, const MeshVertex& target) {
  Vec3 p = vec3(base.position);
  Vec3 n = vec3(base.normal);
  // Morphing interpolates each axis with its own weight from morphWeight.
  if (morph) {
    Vec3 m = vec3(c.morphWeight);
    Vec3 dp = vec3(target.position) - p;
    Vec3 dn = vec3(target.normal) - n;
    p = p + Vec3{m.x * dp.x, m.y * dp.y, m.z * dp.z};
    n = n + Vec3{m.x * dn.x, m.y * dn.y, m.z * dn.z};
  }
  // Only an unmorphed edge vertex is pushed along its normal by surface[3].
  if (shading == Shading::kRearStretchEdge && !morph) p = p + static_cast<double>(c.surface[3]) * n;

  Vec3 skinned = skin(c, base, p, 1.0);
  // The normal is skinned with w = 0 and then renormalized, since weighted sums of transformed
  // normals are not unit length.
  Vec3 normal = normalized(skin(c, base, n, 0.0));

  ShadedVertex out;
  // The point is treated as a row vector times the matrix, and all four clip components are kept.
  const double clip[4] = {skinned.x, skinned.y, skinned.z, 1.0};
  for (int column = 0; column < 4; ++column) {
    double sum = 0;
    for (int row = 0; row < 4; ++row) sum += clip[row] * c.worldViewProjection.m[row][column];
    out.position[static_cast<std::size_t>(column)] = static_cast<float>(sum);
  }
  out.texCoord0 = {base.texCoord[0], base.texCoord[1]};

  Vec3 color = {base.color[0] * static_cast<double>(c.diffuse[0]),
                base.color[1] * static_cast<double>(c.diffuse[1]),
                base.color[2] * static_cast<double>(c.diffuse[2])};
  double alpha = base.color[3] * static_cast<double>(c.diffuse[3]);
  Vec3 l1 = vec3(c.light1Direction);
  Vec3 l2 = vec3(c.light2Direction);
  double d1 = lightTerm(normal, l1);
  double d2 = lightTerm(normal, l2);
  // Two clamped diffuse terms, each tinted by its light's colour, plus surface[0] on every
  // channel.
  Vec3 sum = d1 * rgb(c.light1Color) + d2 * rgb(c.light2Color) +
             Vec3{c.surface[0], c.surface[0], c.surface[0]};
  Vec3 toEye = normalized(vec3(c.camera) - skinned);

  double specular = 0;
  switch (shading) {
    case Shading::kPhong: {
      // Reflects light 1's travel direction about the normal; Phong compares that with the
      // direction to the eye.
      Vec3 reflected = normalized(l1 + (2.0 * dot(normal, -l1)) * normal);
      specular = c.surface[1] * power(std::max(dot(reflected, toEye), 0.0), c.surface[2]);
      break;
    }
    case Shading::kBlinn: {
      // Blinn uses the halfway vector between the eye direction and the reversed light 1.
      Vec3 halfway = normalized(toEye - l1);
      specular = c.surface[1] * power(std::max(dot(normal, halfway), 0.0), c.surface[2]);
      break;
    }
    default:
      break;
  }

  switch (shading) {
    case Shading::kLambert:
    case Shading::kPhong:
    case Shading::kBlinn: {
      // The lit colour is multiplied by the light sum, with specular in light 1's colour and the
      // ambient colour added after.
      Vec3 lit = Vec3{color.x * sum.x, color.y * sum.y, color.z * sum.z} +
                 specular * rgb(c.light1Color) + rgb(c.ambient);
      color = lit;
      break;
    }
    case Shading::kToon: {
      // Toon shading turns lighting into one scalar from the lights' alphas, surface[0] and
      // ambient alpha. It becomes both coordinates of texCoord0, and the mesh's own coordinates
      // move to texCoord1.
      double t = c.light1Color[3] * d1 + c.light2Color[3] * d2 + c.surface[0] + c.ambient[3];
      out.texCoord1 = out.texCoord0;
      out.texCoord0 = {static_cast<float>(t), static_cast<float>(t)};
      break;
    }
    case Shading::kRearStretchEdge:
      // An unmorphed edge takes the flat diffuse colour and alpha; a morphed one keeps the vertex
      // colour multiplied by diffuse.
      if (!morph) {
        color = rgb(c.diffuse);
        alpha = c.diffuse[3];
      }
      break;
    default:
      break;
  }
  out.color = {clamp01(color.x), clamp01(color.y), clamp01(color.z), clamp01(alpha)};
  return out;
}

}  // namespace tolvanne::test
