// D3DX mathematics: row vectors, m[row][col], translation in row 4, left-handed.
#pragma once

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <cmath>

#include "platform/win32/win32.h"

struct D3DXVECTOR3 {
  float x, y, z;
};

struct D3DXVECTOR4 {
  float x, y, z, w;
};

struct D3DXMATRIX {
  union {
    struct {
      float _11, _12, _13, _14;
      float _21, _22, _23, _24;
      float _31, _32, _33, _34;
      float _41, _42, _43, _44;
    };
    float m[4][4];
  };
};

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out);
// out = a x b: r[i][j] = a[i][0] b[0][j] + a[i][1] b[1][j] + a[i][2] b[2][j] + a[i][3] b[3][j],
// summed in that order. Inline: motion evaluation forms a chain of them every frame. With
// SSE a row of the result is a's four elements times b's rows, each lane one element's
// products and sums in the same order, so the result is the scalar one to the bit.
inline D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
#if defined(__SSE2__)
  const __m128 b0 = _mm_loadu_ps(b->m[0]);
  const __m128 b1 = _mm_loadu_ps(b->m[1]);
  const __m128 b2 = _mm_loadu_ps(b->m[2]);
  const __m128 b3 = _mm_loadu_ps(b->m[3]);
  __m128 rows[4];
  for (int i = 0; i < 4; ++i) {
    const __m128 row = _mm_loadu_ps(a->m[i]);
    const __m128 sum01 =
        _mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(row, row, _MM_SHUFFLE(0, 0, 0, 0)), b0),
                   _mm_mul_ps(_mm_shuffle_ps(row, row, _MM_SHUFFLE(1, 1, 1, 1)), b1));
    const __m128 sum012 =
        _mm_add_ps(sum01, _mm_mul_ps(_mm_shuffle_ps(row, row, _MM_SHUFFLE(2, 2, 2, 2)), b2));
    rows[i] = _mm_add_ps(sum012, _mm_mul_ps(_mm_shuffle_ps(row, row, _MM_SHUFFLE(3, 3, 3, 3)), b3));
  }
  // Written last: `out` may be a or b.
  for (int i = 0; i < 4; ++i) _mm_storeu_ps(out->m[i], rows[i]);
#else
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                  a->m[i][3] * b->m[3][j];
    }
  }
  *out = r;
#endif
  return out;
}
// Null for a singular matrix; `determinant` may be null.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m);
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up);
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn,
                                       float zf);
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz);
namespace tolvanne::d3dx9 {
// The upper 3 x 3 of D3DXMatrixRotationYawPitchRoll (below) into out; the rest of out is
// left as it is. For a matrix that is only ever a rotation, whose fourth row and column
// stay those of the identity.
inline void setRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll) {
  // sin and cos; an angle of zero (as most are) needs no call: sin(±0) = ±0, cos(±0) = 1.
  auto sineCosine = [](float angle, float* sine, float* cosine) {
    if (angle == 0.0f) {
      *sine = angle;
      *cosine = 1.0f;
    } else {
      *sine = std::sin(angle);
      *cosine = std::cos(angle);
    }
  };
  float cy, sy, cp, sp, cr, sr;
  sineCosine(yaw, &sy, &cy);
  sineCosine(pitch, &sp, &cp);
  sineCosine(roll, &sr, &cr);
  // The inputs are values: `out` is written directly.
  out->_11 = cr * cy + sr * sp * sy;
  out->_12 = sr * cp;
  out->_13 = sr * sp * cy - cr * sy;
  out->_21 = cr * sp * sy - sr * cy;
  out->_22 = cr * cp;
  out->_23 = sr * sy + cr * sp * cy;
  out->_31 = cp * sy;
  out->_32 = -sp;
  out->_33 = cp * cy;
}
}  // namespace tolvanne::d3dx9

// Rz(roll) * Rx(pitch) * Ry(yaw): roll about z first, then pitch about x, then yaw about y,
// multiplied out. Inline: motion evaluation builds a matrix with it for every motion of
// every frame.
inline D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch,
                                                  float roll) {
  D3DXMATRIX r = {{{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,  //
                    0.0f, 0.0f, 0.0f, 1.0f}}};
  tolvanne::d3dx9::setRotationYawPitchRoll(&r, yaw, pitch, roll);
  *out = r;
  return out;
}
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z);
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v);
