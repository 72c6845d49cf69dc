/*
 * Turns shapes described in code into indexed, skinned, vertex-coloured mesh data, plus the small
 * maths and noise that the content uses. Each primitive calls MeshBuilder::addVertex and
 * addTriangle, returns the index of its first vertex, and appends at the end of the builder, so
 * transform, paint and setSkin can then act on "everything from that index on" before the next
 * primitive is added. addTriangle picks each triangle's winding from its vertex normals, so
 * primitives only have to supply correct normals. Noise and Random have no hidden state beyond
 * their arguments, so repeated runs give the same bytes.
 */
#include "tools/content/geometry.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>

namespace content {

Vec3 Frame::normal(Vec3 n) const {
  // Rows of the inverse transpose are the cofactor vectors of the axes.
  Vec3 cx = cross(axisY, axisZ);
  Vec3 cy = cross(axisZ, axisX);
  Vec3 cz = cross(axisX, axisY);
  return normalize(cx * n.x + cy * n.y + cz * n.z);
}

Frame translation(Vec3 t) {
  Frame f;
  f.origin = t;
  return f;
}

Frame scaling(Vec3 s) {
  Frame f;
  f.axisX = {s.x, 0, 0};
  f.axisY = {0, s.y, 0};
  f.axisZ = {0, 0, s.z};
  return f;
}

Frame rotationX(float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  Frame f;
  f.axisY = {0, c, s};
  f.axisZ = {0, -s, c};
  return f;
}

Frame rotationY(float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  Frame f;
  // For example, an angle of pi/2 sends the x axis to (0, 0, -1).
  f.axisX = {c, 0, -s};
  f.axisZ = {s, 0, c};
  return f;
}

Frame rotationZ(float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  Frame f;
  f.axisX = {c, s, 0};
  f.axisY = {-s, c, 0};
  return f;
}

Frame then(const Frame& first, const Frame& second) {
  Frame f;
  // Each axis of `first` is carried through `second` as a direction, and its origin as a point, so
  // then(scaling(s), translation(t)) scales about the origin and then moves by t.
  f.axisX = second.direction(first.axisX);
  f.axisY = second.direction(first.axisY);
  f.axisZ = second.direction(first.axisZ);
  f.origin = second.point(first.origin);
  return f;
}

Frame alignY(Vec3 up) {
  // The helper must not be parallel to `up`, or the cross product would vanish, so y is swapped
  // for x once `up` is nearly vertical.
  Vec3 helper = std::fabs(up.y) < 0.9f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
  Vec3 x = normalize(cross(helper, up));
  Vec3 z = cross(x, up);
  Frame f;
  f.axisX = x;
  f.axisY = up;
  f.axisZ = z;
  return f;
}

std::uint16_t MeshBuilder::addVertex(Vec3 position, Vec3 normal, float u, float v, Rgba colour) {
  // Refusing the 65536th vertex keeps every returned index at or below 65534, so the uint16 index
  // buffer can never overflow.
  if (vertices.size() >= 0xFFFF) {
    std::fprintf(stderr, "tolvanne-content: a mesh passed 65535 vertices\n");
    std::exit(1);
  }
  MeshVertex vertex = {};
  vertex.position[0] = position.x;
  vertex.position[1] = position.y;
  vertex.position[2] = position.z;
  vertex.normal[0] = normal.x;
  vertex.normal[1] = normal.y;
  vertex.normal[2] = normal.z;
  vertex.color[0] = colour.r;
  vertex.color[1] = colour.g;
  vertex.color[2] = colour.b;
  vertex.color[3] = colour.a;
  vertex.texCoord[0] = u;
  vertex.texCoord[1] = v;
  for (int i = 0; i < 4; ++i) {
    vertex.blendIndices[i] = skin.slots[i];
    vertex.blendWeights[i] = skin.weights[i];
  }
  vertices.push_back(vertex);
  return static_cast<std::uint16_t>(vertices.size() - 1);
}

void MeshBuilder::addTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  Vec3 pa = positionOf(vertices[a]), pb = positionOf(vertices[b]), pc = positionOf(vertices[c]);
  Vec3 facing = normalOf(vertices[a]) + normalOf(vertices[b]) + normalOf(vertices[c]);
  // Front faces are clockwise on screen, which in this left-handed space is the side
  // that cross(b - a, c - a) points to.
  if (dot(cross(pb - pa, pc - pa), facing) < 0.0f) std::swap(b, c);
  indices.push_back(static_cast<std::uint16_t>(a));
  indices.push_back(static_cast<std::uint16_t>(b));
  indices.push_back(static_cast<std::uint16_t>(c));
}

void MeshBuilder::addQuad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  addTriangle(a, b, c);
  addTriangle(a, c, d);
}

void MeshBuilder::transform(std::uint32_t first, const Frame& frame) {
  // Touches every vertex from `first` to the end, so it must run before anything that should stay
  // put is added.
  for (std::size_t i = first; i < vertices.size(); ++i) {
    MeshVertex& v = vertices[i];
    Vec3 p = frame.point(positionOf(v));
    Vec3 n = frame.normal(normalOf(v));
    v.position[0] = p.x;
    v.position[1] = p.y;
    v.position[2] = p.z;
    v.normal[0] = n.x;
    v.normal[1] = n.y;
    v.normal[2] = n.z;
  }
}

void MeshBuilder::paint(std::uint32_t first, const std::function<Rgba(const MeshVertex&)>& colour) {
  for (std::size_t i = first; i < vertices.size(); ++i) {
    Rgba c = colour(vertices[i]);
    // Colours are clamped into 0..1, whatever the callback returns.
    vertices[i].color[0] = clampf(c.r, 0.0f, 1.0f);
    vertices[i].color[1] = clampf(c.g, 0.0f, 1.0f);
    vertices[i].color[2] = clampf(c.b, 0.0f, 1.0f);
    vertices[i].color[3] = clampf(c.a, 0.0f, 1.0f);
  }
}

void MeshBuilder::setSkin(std::uint32_t first,
                          const std::function<Skin(const MeshVertex&)>& skinOf) {
  for (std::size_t i = first; i < vertices.size(); ++i) {
    // The per-vertex skin replaces the one set at addVertex; the builder's `skin` field is left
    // unchanged for later vertices.
    Skin s = skinOf(vertices[i]);
    for (int k = 0; k < 4; ++k) {
      vertices[i].blendIndices[k] = s.slots[k];
      vertices[i].blendWeights[k] = s.weights[k];
    }
  }
}

std::uint32_t addGrid(MeshBuilder* mesh, const GridLayout& layout,
                      const std::function<Vec3(float s, float t)>& position,
                      const std::function<Vec3(Vec3 p)>& outward) {
  const int cols = layout.columns, rows = layout.rows;
  const int stride = cols + 1;
  std::vector<Vec3> points;
  // For example, 4 columns and 2 rows give a stride of 5 and 15 points; the extra column and row
  // close the last cells.
  points.reserve(static_cast<std::size_t>(stride) * (rows + 1));
  for (int j = 0; j <= rows; ++j) {
    for (int i = 0; i <= cols; ++i) {
      float s = static_cast<float>(i) / cols, t = static_cast<float>(j) / rows;
      // With wrapS, the last column is evaluated at s = 0, so its positions are bit-identical to
      // the first column's and meet it in the normal map below.
      points.push_back(position(layout.wrapS && i == cols ? 0.0f : s, t));
    }
  }
  auto at = [&](int i, int j) { return static_cast<std::size_t>(j) * stride + i; };

  // One winding for the whole grid: the one most faces agree with.
  float votes = 0.0f;
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < cols; ++i) {
      Vec3 a = points[at(i, j)], b = points[at(i + 1, j)], c = points[at(i, j + 1)];
      Vec3 g = cross(b - a, c - a);
      // Each cell casts one vote from its first triangle. A tie counts as agreeing, so the default
      // side is the one cross(b - a, c - a) gives.
      votes += dot(g, outward((a + b + c) * (1.0f / 3.0f))) > 0.0f ? 1.0f : -1.0f;
    }
  }
  const float side = votes >= 0.0f ? 1.0f : -1.0f;

  // Area-weighted face normals, summed per position so seams and poles stay smooth.
  std::map<std::tuple<float, float, float>, Vec3> sums;
  auto key = [](Vec3 p) { return std::make_tuple(p.x, p.y, p.z); };
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < cols; ++i) {
      std::array<std::size_t, 4> q = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
      // The same split into (a, b, d) and (b, c, d) as the index pass below, so every normal comes
      // from the triangles that are actually emitted.
      const std::size_t triangles[2][3] = {{q[0], q[1], q[3]}, {q[1], q[2], q[3]}};
      for (const auto& tri : triangles) {
        Vec3 g = cross(points[tri[1]] - points[tri[0]], points[tri[2]] - points[tri[0]]) * side;
        // The cross product is left unnormalised, so larger faces weigh more. Keying on exact
        // positions merges the normals of duplicated seam and pole vertices only where the
        // coordinates match exactly.
        for (std::size_t k : tri) sums[key(points[k])] = sums[key(points[k])] + g;
      }
    }
  }

  const std::uint32_t first = mesh->vertexCount();
  for (int j = 0; j <= rows; ++j) {
    for (int i = 0; i <= cols; ++i) {
      Vec3 p = points[at(i, j)];
      Vec3 n = sums[key(p)];
      // A position whose faces cancel, or that lies only on degenerate faces, falls back to the
      // outward direction.
      n = length(n) > 1e-12f ? normalize(n) : normalize(outward(p));
      // Texture coordinates use the column index, not the wrapped s, so the seam column reaches
      // uScale and the texture does not run backwards over the last cell.
      mesh->addVertex(p, n, static_cast<float>(i) / cols * layout.uScale,
                      static_cast<float>(j) / rows * layout.vScale);
    }
  }
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < cols; ++i) {
      std::uint32_t a = first + static_cast<std::uint32_t>(at(i, j));
      std::uint32_t b = first + static_cast<std::uint32_t>(at(i + 1, j));
      std::uint32_t c = first + static_cast<std::uint32_t>(at(i + 1, j + 1));
      std::uint32_t d = first + static_cast<std::uint32_t>(at(i, j + 1));
      // Degenerate triangles at poles are left out.
      auto area = [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
        return length(cross(positionOf(mesh->vertices[y]) - positionOf(mesh->vertices[x]),
                            positionOf(mesh->vertices[z]) - positionOf(mesh->vertices[x])));
      };
      // At a pole one side of the cell collapses to a point, which leaves one of its two triangles
      // with no area.
      if (area(a, b, d) > 1e-10f) mesh->addTriangle(a, b, d);
      if (area(b, c, d) > 1e-10f) mesh->addTriangle(b, c, d);
    }
  }
  return first;
}

std::uint32_t addSphere(MeshBuilder* mesh, float radius, int segments, int rings, float uScale,
                        float vScale) {
  GridLayout layout{segments, rings, true, uScale, vScale};
  return addGrid(
      mesh, layout,
      [radius](float s, float t) {
        // t = 0 is the top pole (y = radius) and t = 1 is the bottom.
        float theta = s * 2.0f * kPi, phi = t * kPi;
        return Vec3{radius * std::sin(phi) * std::cos(theta), radius * std::cos(phi),
                    radius * std::sin(phi) * std::sin(theta)};
      },
      [](Vec3 p) { return p; });
}

std::uint32_t addLathe(MeshBuilder* mesh, int segments, int rows,
                       const std::function<float(float t)>& radius,
                       const std::function<float(float t)>& height, float uScale, float vScale) {
  GridLayout layout{segments, rows, true, uScale, vScale};
  return addGrid(
      mesh, layout,
      [&](float s, float t) {
        float theta = s * 2.0f * kPi;
        float r = radius(t);
        return Vec3{r * std::cos(theta), height(t), r * std::sin(theta)};
      },
      [&](Vec3 p) {
        // Outward is horizontal and radial, which fixes the winding for any radius profile.
        return Vec3{p.x, 0.0f, p.z};
      });
}

std::uint32_t addDisc(MeshBuilder* mesh, float radius, int segments, bool down) {
  const std::uint32_t first = mesh->vertexCount();
  Vec3 n = {0, down ? -1.0f : 1.0f, 0};
  // The centre vertex comes first, followed by segments + 1 rim vertices. The last rim vertex
  // repeats the first so the texture circle closes.
  std::uint32_t centre = mesh->addVertex({0, 0, 0}, n, 0.5f, 0.5f);
  for (int i = 0; i <= segments; ++i) {
    float a = static_cast<float>(i) / segments * 2.0f * kPi;
    mesh->addVertex({radius * std::cos(a), 0, radius * std::sin(a)}, n, 0.5f + 0.5f * std::cos(a),
                    0.5f + 0.5f * std::sin(a));
  }
  for (int i = 0; i < segments; ++i) mesh->addTriangle(centre, centre + 1 + i, centre + 2 + i);
  return first;
}

std::uint32_t addCylinder(MeshBuilder* mesh, float bottomRadius, float topRadius, float height,
                          int segments, float uScale, float vScale) {
  // A single row makes one straight band from the bottom radius to the top.
  const std::uint32_t first = addLathe(
      mesh, segments, 1, [=](float t) { return lerpf(bottomRadius, topRadius, t); },
      [=](float t) { return t * height; }, uScale, vScale);
  // The top cap is built at y = 0 and then lifted. The transform is applied only from `top` on, so
  // the side band already built stays in place.
  std::uint32_t top = addDisc(mesh, topRadius, segments);
  mesh->transform(top, translation({0, height, 0}));
  addDisc(mesh, bottomRadius, segments, true);
  return first;
}

std::uint32_t addTorus(MeshBuilder* mesh, float major, float minor, int segments, int sides) {
  GridLayout layout{segments, sides, true, 4.0f, 1.0f};
  return addGrid(
      mesh, layout,
      [=](float s, float t) {
        float theta = s * 2.0f * kPi, phi = t * 2.0f * kPi;
        float r = major + minor * std::cos(phi);
        return Vec3{r * std::cos(theta), minor * std::sin(phi), r * std::sin(theta)};
      },
      [=](Vec3 p) {
        // The outward direction at a point runs from the nearest point on the major circle out to
        // the surface.
        Vec3 ring = normalize(Vec3{p.x, 0, p.z}) * major;
        return p - ring;
      });
}

std::uint32_t addBox(MeshBuilder* mesh, Vec3 half, float uvScale) {
  const std::uint32_t first = mesh->vertexCount();
  const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const Vec3& n : normals) {
    // The face's first tangent is x for the top and bottom faces and y for the others, so it is
    // never parallel to n.
    Vec3 u = std::fabs(n.y) > 0.5f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    Vec3 v = cross(n, u);
    std::uint32_t base = mesh->vertexCount();
    for (int k = 0; k < 4; ++k) {
      // k runs round the face as (-1,-1), (1,-1), (1,1), (-1,1). For n = (1,0,0), u = (0,1,0) and
      // v = (0,0,1), so the face is x = half.x with corners at ±half.y, ±half.z.
      float su = (k == 1 || k == 2) ? 1.0f : -1.0f;
      float sv = (k >= 2) ? 1.0f : -1.0f;
      Vec3 p = mul(n + u * su + v * sv, half);
      mesh->addVertex(p, n, (su * 0.5f + 0.5f) * uvScale, (sv * 0.5f + 0.5f) * uvScale);
    }
    mesh->addQuad(base, base + 1, base + 2, base + 3);
  }
  return first;
}

namespace {

struct Icosphere {
  std::vector<Vec3> points;
  std::vector<std::array<std::uint32_t, 3>> faces;
};

Icosphere icosphere(int subdivisions) {
  // The golden ratio places the 12 corners of a regular icosahedron, which are then pushed onto
  // the unit sphere.
  const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
  Icosphere ico;
  ico.points = {{-1, t, 0},  {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
                {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
  for (Vec3& p : ico.points) p = normalize(p);
  ico.faces = {{0, 11, 5},  {0, 5, 1},  {0, 1, 7},  {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
               {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
               {3, 8, 9},   {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
  // Each level splits every face into four, giving 20 * 4^n faces and 10 * 4^n + 2 points.
  for (int level = 0; level < subdivisions; ++level) {
    // The map lives for one level only, so the two faces that share an edge reuse one midpoint and
    // no cracks open.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> middles;
    auto middle = [&](std::uint32_t a, std::uint32_t b) {
      auto edge = std::minmax(a, b);
      auto found = middles.find(edge);
      if (found != middles.end()) return found->second;
      ico.points.push_back(normalize(ico.points[a] + ico.points[b]));
      std::uint32_t index = static_cast<std::uint32_t>(ico.points.size() - 1);
      middles[edge] = index;
      return index;
    };
    std::vector<std::array<std::uint32_t, 3>> next;
    for (const auto& f : ico.faces) {
      std::uint32_t ab = middle(f[0], f[1]), bc = middle(f[1], f[2]), ca = middle(f[2], f[0]);
      next.push_back({f[0], ab, ca});
      next.push_back({f[1], bc, ab});
      next.push_back({f[2], ca, bc});
      next.push_back({ab, bc, ca});
    }
    ico.faces = std::move(next);
  }
  return ico;
}

}  // namespace

std::uint32_t addRock(MeshBuilder* mesh, float radius, int subdivisions,
                      const std::function<float(Vec3 unit)>& displace, bool flat) {
  Icosphere ico = icosphere(subdivisions);
  std::vector<Vec3> moved;
  moved.reserve(ico.points.size());
  // displace is sampled on the unit direction, so the shape depends only on the direction and is
  // then scaled by radius.
  for (Vec3 p : ico.points) moved.push_back(p * (radius * displace(p)));
  const std::uint32_t first = mesh->vertexCount();
  // Flat mode gives each face three vertices of its own, 60 * 4^n in all. At 6 subdivisions that
  // passes the 65535 limit in addVertex.
  if (flat) {
    for (const auto& f : ico.faces) {
      Vec3 a = moved[f[0]], b = moved[f[1]], c = moved[f[2]];
      Vec3 n = normalize(cross(b - a, c - a));
      // The normal is flipped away from the origin, since the centroid of a face on a shape around
      // the origin points outward.
      if (dot(n, a + b + c) < 0.0f) n = -n;
      std::uint32_t base = mesh->vertexCount();
      for (std::uint32_t k : f) {
        Vec3 u = ico.points[k];
        // Texture coordinates are a top-down projection of the undisplaced unit point.
        mesh->addVertex(moved[k], n, 0.5f + 0.5f * u.x, 0.5f + 0.5f * u.z);
      }
      mesh->addTriangle(base, base + 1, base + 2);
    }
    return first;
  }
  std::vector<Vec3> normals(moved.size());
  for (const auto& f : ico.faces) {
    Vec3 g = cross(moved[f[1]] - moved[f[0]], moved[f[2]] - moved[f[0]]);
    if (dot(g, moved[f[0]] + moved[f[1]] + moved[f[2]]) < 0.0f) g = -g;
    // Face normals are summed without normalising, so each shared vertex is weighted by the area
    // of the faces around it.
    for (std::uint32_t k : f) normals[k] = normals[k] + g;
  }
  for (std::size_t k = 0; k < moved.size(); ++k) {
    Vec3 u = ico.points[k];
    mesh->addVertex(moved[k], normalize(normals[k]), 0.5f + 0.5f * u.x, 0.5f + 0.5f * u.z);
  }
  for (const auto& f : ico.faces) mesh->addTriangle(first + f[0], first + f[1], first + f[2]);
  return first;
}

std::uint32_t addCard(MeshBuilder* mesh, float halfWidth, float halfHeight, float u0, float v0,
                      float u1, float v1) {
  const std::uint32_t first = mesh->vertexCount();
  Vec3 n = {0, 0, -1};
  // The corners run top-left, top-right, bottom-right, bottom-left, with v0 at the top edge.
  mesh->addVertex({-halfWidth, halfHeight, 0}, n, u0, v0);
  mesh->addVertex({halfWidth, halfHeight, 0}, n, u1, v0);
  mesh->addVertex({halfWidth, -halfHeight, 0}, n, u1, v1);
  mesh->addVertex({-halfWidth, -halfHeight, 0}, n, u0, v1);
  mesh->addQuad(first, first + 1, first + 2, first + 3);
  return first;
}

float hash01(std::uint32_t n) {
  n = (n ^ 61u) ^ (n >> 16);
  n *= 9u;
  n ^= n >> 4;
  n *= 0x27d4eb2du;
  n ^= n >> 15;
  // Keeps the top 24 bits of the mixed value and divides by 2^24, so the result lies in 0 up to
  // but not including 1.
  return static_cast<float>(n >> 8) * (1.0f / 16777216.0f);
}

namespace {

float latticeValue(int x, int y, int z) {
  // Negative lattice coordinates wrap when cast to unsigned, so cells on both sides of zero still
  // get distinct hashes.
  std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^
                    static_cast<std::uint32_t>(y) * 19349663u ^
                    static_cast<std::uint32_t>(z) * 83492791u;
  return hash01(h);
}

}  // namespace

float valueNoise3(Vec3 p) {
  int x0 = static_cast<int>(std::floor(p.x)), y0 = static_cast<int>(std::floor(p.y)),
      z0 = static_cast<int>(std::floor(p.z));
  float fx = p.x - x0, fy = p.y - y0, fz = p.z - z0;
  // The smoothstep fade gives zero slope at the cell faces, so the blend has no visible creases.
  auto fade = [](float t) { return t * t * (3.0f - 2.0f * t); };
  float u = fade(fx), v = fade(fy), w = fade(fz);
  float result = 0.0f;
  for (int dz = 0; dz < 2; ++dz) {
    for (int dy = 0; dy < 2; ++dy) {
      for (int dx = 0; dx < 2; ++dx) {
        // These are trilinear weights over the eight corners. They sum to one, so the result stays
        // in the range of hash01.
        float weight = (dx ? u : 1 - u) * (dy ? v : 1 - v) * (dz ? w : 1 - w);
        result += weight * latticeValue(x0 + dx, y0 + dy, z0 + dz);
      }
    }
  }
  return result;
}

float fbm3(Vec3 p, int octaves) {
  // With zero octaves, norm stays 0 and the result is 0/0, so callers need at least one octave.
  float sum = 0.0f, amplitude = 0.5f, norm = 0.0f;
  for (int i = 0; i < octaves; ++i) {
    sum += amplitude * valueNoise3(p);
    norm += amplitude;
    // The frequency nearly doubles and the point shifts each octave, so octaves do not line up at
    // the origin.
    p = p * 2.03f + Vec3{17.1f, 9.7f, 3.3f};
    amplitude *= 0.5f;
  }
  return sum / norm;
}

std::uint32_t Random::next() {
  // xorshift32: the same sequence on every machine.
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return state_;
}

Vec3 bakedLight(Vec3 position, Vec3 normal, float occlusion) {
  const Vec3 toSun = normalize({-0.55f, 0.42f, 0.72f});
  const Vec3 sun = {1.30f, 0.88f, 0.60f};
  const Vec3 sky = {0.30f, 0.34f, 0.62f};
  const Vec3 bounce = {0.34f, 0.20f, 0.30f};
  const Vec3 rim = {0.50f, 0.30f, 0.78f};
  Vec3 n = normalize(normal);
  // Sun light reaches only faces turned towards the sun.
  float direct = std::max(0.0f, dot(n, toSun));
  Vec3 away = normalize({-toSun.x, 0.25f, -toSun.z});
  float back = std::max(0.0f, dot(n, away));
  // Occlusion damps the sun only down to 35 percent, while sky and bounce scale fully with it and
  // the rim ignores it. A normal pointing straight up gets the whole sky term and no bounce.
  Vec3 light = sun * (direct * (0.35f + 0.65f * occlusion)) +
               sky * ((0.55f + 0.45f * n.y) * occlusion) +
               bounce * ((0.5f - 0.5f * n.y) * occlusion) + rim * (back * back * 0.55f);
  (void)position;
  return light;
}

Rgba shade(Vec3 albedo, Vec3 position, Vec3 normal, float occlusion, float alpha) {
  Vec3 c = mul(albedo, bakedLight(position, normal, occlusion));
  // Haze below the island, towards the colour of the cloud sea.
  float haze = smoothstep(-0.4f, -2.4f, position.y) * 0.65f;
  c = lerp(c, Vec3{0.62f, 0.38f, 0.55f}, haze);
  return rgba(c, alpha);
}

}  // namespace content
