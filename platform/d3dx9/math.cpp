// D3DX mathematics: row vectors (v' = v * M), m[row][col], translation in row 4,
// left-handed coordinates. Every function computes into a local value first and
// writes `out` last, so `out` may alias any input.
#include <cmath>

#include "platform/d3dx9/d3dx9_math.h"

namespace {

struct Vec3 {
  float x, y, z;
};

Vec3 sub(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float dot(const Vec3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A zero vector stays zero (no division by zero), as D3DXVec3Normalize does.
Vec3 normalize(const Vec3& v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (length == 0.0f) return {0.0f, 0.0f, 0.0f};
  return {v.x / length, v.y / length, v.z / length};
}

D3DXMATRIX identity() {
  D3DXMATRIX r{};
  r._11 = r._22 = r._33 = r._44 = 1.0f;
  return r;
}

}  // namespace

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
  *out = identity();
  return out;
}

// Adjugate over determinant, evaluated in double precision so that a singular matrix
// of single-precision entries more reliably gives a determinant of exactly zero. A
// determinant of zero (or not finite) means no inverse: null, `out` left as it was.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m) {
  double a[4][4];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) a[i][j] = m->m[i][j];
  }

  // 2x2 minors of rows 0-1 (s) and rows 2-3 (c).
  const double s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
  const double s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
  const double s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
  const double s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
  const double s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
  const double s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];

  const double c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
  const double c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
  const double c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
  const double c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
  const double c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
  const double c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];

  const double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  if (determinant != nullptr) *determinant = static_cast<float>(det);
  if (det == 0.0 || !std::isfinite(det)) return nullptr;
  const double k = 1.0 / det;

  double r[4][4];
  r[0][0] = (a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * k;
  r[0][1] = (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * k;
  r[0][2] = (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * k;
  r[0][3] = (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * k;

  r[1][0] = (-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * k;
  r[1][1] = (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * k;
  r[1][2] = (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * k;
  r[1][3] = (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * k;

  r[2][0] = (a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * k;
  r[2][1] = (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * k;
  r[2][2] = (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * k;
  r[2][3] = (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * k;

  r[3][0] = (-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * k;
  r[3][1] = (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * k;
  r[3][2] = (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * k;
  r[3][3] = (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * k;

  D3DXMATRIX result;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) result.m[i][j] = static_cast<float>(r[i][j]);
  }
  *out = result;
  return out;
}

// z = normalize(at - eye), x = normalize(cross(up, z)), y = cross(z, x); x, y, z are the
// first three columns; row 4 moves the eye to the origin.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
  const Vec3 z = normalize(sub(*at, *eye));
  const Vec3 x = normalize(cross({up->x, up->y, up->z}, z));
  const Vec3 y = cross(z, x);

  D3DXMATRIX r;
  r._11 = x.x;
  r._12 = y.x;
  r._13 = z.x;
  r._14 = 0.0f;
  r._21 = x.y;
  r._22 = y.y;
  r._23 = z.y;
  r._24 = 0.0f;
  r._31 = x.z;
  r._32 = y.z;
  r._33 = z.z;
  r._34 = 0.0f;
  r._41 = -dot(x, *eye);
  r._42 = -dot(y, *eye);
  r._43 = -dot(z, *eye);
  r._44 = 1.0f;
  *out = r;
  return out;
}

// yS = cot(fovy / 2), xS = yS / aspect; z maps zn..zf to 0..1, w = view-space z.
// A fovy of 0 gives an infinite cotangent (IEEE division, no trap): a matrix that is
// not finite, which the callers tolerate.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn,
                                       float zf) {
  const float yScale = 1.0f / std::tan(fovy / 2.0f);
  const float xScale = yScale / aspect;
  const float depth = zf - zn;

  D3DXMATRIX r{};
  r._11 = xScale;
  r._22 = yScale;
  r._33 = zf / depth;
  r._34 = 1.0f;
  r._43 = -zn * zf / depth;
  *out = r;
  return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz) {
  D3DXMATRIX r{};
  r._11 = sx;
  r._22 = sy;
  r._33 = sz;
  r._44 = 1.0f;
  *out = r;
  return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
  D3DXMATRIX r = identity();
  r._41 = x;
  r._42 = y;
  r._43 = z;
  *out = r;
  return out;
}

// (x, y, z, 1) * M, all four components, no divide.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  const float x = v->x, y = v->y, z = v->z;
  D3DXVECTOR4 r;
  r.x = x * m->_11 + y * m->_21 + z * m->_31 + m->_41;
  r.y = x * m->_12 + y * m->_22 + z * m->_32 + m->_42;
  r.z = x * m->_13 + y * m->_23 + z * m->_33 + m->_43;
  r.w = x * m->_14 + y * m->_24 + z * m->_34 + m->_44;
  *out = r;
  return out;
}

// (x, y, z, 1) * M, divided by the resulting w.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  D3DXVECTOR4 h;
  D3DXVec3Transform(&h, v, m);
  *out = {h.x / h.w, h.y / h.w, h.z / h.w};
  return out;
}

// (x, y, z, 0) * M: the upper 3x3 only, no translation.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  const float x = v->x, y = v->y, z = v->z;
  D3DXVECTOR3 r;
  r.x = x * m->_11 + y * m->_21 + z * m->_31;
  r.y = x * m->_12 + y * m->_22 + z * m->_32;
  r.z = x * m->_13 + y * m->_23 + z * m->_33;
  *out = r;
  return out;
}

// A zero vector gives the zero vector.
D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v) {
  const float length = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z + v->w * v->w);
  if (length == 0.0f) {
    *out = {0.0f, 0.0f, 0.0f, 0.0f};
    return out;
  }
  *out = {v->x / length, v->y / length, v->z / length, v->w / length};
  return out;
}
