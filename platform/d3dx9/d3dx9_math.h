// D3DX mathematics: row vectors, m[row][col], translation in row 4, left-handed.
#pragma once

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
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b);
// Null for a singular matrix; `determinant` may be null.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m);
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up);
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn,
                                       float zf);
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz);
// Rz(roll) * Rx(pitch) * Ry(yaw): roll about z first, then pitch about x, then yaw about y,
// multiplied out. Inline: motion evaluation builds a matrix with it for every motion of
// every frame.
inline D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch,
                                                  float roll) {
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
  *out = {{{cr * cy + sr * sp * sy, sr * cp, sr * sp * cy - cr * sy, 0.0f,  //
            cr * sp * sy - sr * cy, cr * cp, sr * sy + cr * sp * cy, 0.0f,  //
            cp * sy, -sp, cp * cy, 0.0f,                                    //
            0.0f, 0.0f, 0.0f, 1.0f}}};
  return out;
}
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z);
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v);
