// D3DX mathematics: known values, composition order, inverse, aliasing and the
// degenerate inputs the callers may produce.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "platform/d3dx9/d3dx9_math.h"

namespace {

// kPi is the float nearest π, and kTol is the default absolute tolerance for matrixNear and most
// EXPECT_NEAR checks.
constexpr float kPi = 3.14159265358979f;
constexpr float kTol = 1e-5f;

// Fills the matrix row by row, so the first four values are _11 to _14; fewer than 16 values leave
// the rest zero.
D3DXMATRIX make(std::initializer_list<float> values) {
  D3DXMATRIX r{};
  int i = 0;
  for (float v : values) {
    r.m[i / 4][i % 4] = v;
    ++i;
  }
  return r;
}

D3DXMATRIX identity() { return make({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}); }

// Reference products written out here, independent of the library's own multiply.
D3DXMATRIX product(const D3DXMATRIX& a, const D3DXMATRIX& b) {
  D3DXMATRIX r{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      double sum = 0;
      // Sums in double and rounds once to float, so the reference carries less rounding than a
      // float multiply.
      for (int k = 0; k < 4; ++k) sum += double(a.m[i][k]) * b.m[k][j];
      r.m[i][j] = float(sum);
    }
  }
  return r;
}

// The element definitions of the platform notes.
D3DXMATRIX rotationX(float angle) {
  // Row-vector form, v × M: (0, 1, 0) maps to row 2, (0, cos, sin), so a positive angle turns +y
  // towards +z.
  D3DXMATRIX r = identity();
  r._22 = std::cos(angle);
  r._23 = std::sin(angle);
  r._32 = -std::sin(angle);
  r._33 = std::cos(angle);
  return r;
}

D3DXMATRIX rotationY(float angle) {
  // Row 3 is (sin, 0, cos), so a positive angle turns +z towards +x.
  D3DXMATRIX r = identity();
  r._11 = std::cos(angle);
  r._13 = -std::sin(angle);
  r._31 = std::sin(angle);
  r._33 = std::cos(angle);
  return r;
}

D3DXMATRIX rotationZ(float angle) {
  // Row 1 is (cos, sin, 0), so a positive angle turns +x towards +y.
  D3DXMATRIX r = identity();
  r._11 = std::cos(angle);
  r._12 = std::sin(angle);
  r._21 = -std::sin(angle);
  r._22 = std::cos(angle);
  return r;
}

::testing::AssertionResult matrixNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected,
                                      float tolerance = kTol) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // The test is written as !(difference <= tolerance) so that a NaN difference fails, which a
      // plain > test would let pass. The message names the element _ij, counting from 1.
      if (!(std::fabs(actual.m[i][j] - expected.m[i][j]) <= tolerance)) {
        return ::testing::AssertionFailure() << "_" << i + 1 << j + 1 << " is " << actual.m[i][j]
                                             << ", expected " << expected.m[i][j];
      }
    }
  }
  return ::testing::AssertionSuccess();
}

bool bitEqual(const D3DXMATRIX& a, const D3DXMATRIX& b) {
  // Byte comparison is stricter than ==: it tells 0 from −0 and compares NaNs by their bits, so it
  // shows that two results were computed identically.
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// A general, well-conditioned matrix with a non-trivial fourth column.
const D3DXMATRIX kGeneral = make({2, 1, 0, 0.5f,   //
                                  -1, 3, 1, 0,     //
                                  0.5f, 0, 4, -1,  //
                                  1, 2, -3, 2});

TEST(D3DXMatrix, IdentityAndConstructors) {
  // Every element starts at 9, so an element the call forgets to write shows up. Tolerance 0
  // demands exact values.
  D3DXMATRIX m = make({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
  EXPECT_EQ(D3DXMatrixIdentity(&m), &m);
  EXPECT_TRUE(matrixNear(m, identity(), 0));

  EXPECT_EQ(D3DXMatrixScaling(&m, 2, 3, 4), &m);
  EXPECT_TRUE(matrixNear(m, make({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}), 0));

  // Translation sits in row 4 because vectors multiply on the left.
  EXPECT_EQ(D3DXMatrixTranslation(&m, 5, 6, 7), &m);
  EXPECT_TRUE(matrixNear(m, make({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}), 0));
}

TEST(D3DXMatrix, MultiplyKnownValues) {
  const D3DXMATRIX a = make({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  const D3DXMATRIX b = make({1, 0, 2, 0, 0, 1, 0, 2, 3, 0, 1, 0, 0, 3, 0, 1});
  // Row i of a times column j of b.
  const D3DXMATRIX expected = make({10, 14, 5, 8, 26, 30, 17, 20, 42, 46, 29, 32, 58, 62, 41, 44});
  // For example, _11 = 1·1 + 2·0 + 3·3 + 4·0 = 10 and _13 = 1·2 + 3·1 = 5.
  D3DXMATRIX r;
  EXPECT_EQ(D3DXMatrixMultiply(&r, &a, &b), &r);
  EXPECT_TRUE(matrixNear(r, expected, 0));
}

TEST(D3DXMatrix, MultiplyIsAThenB) {
  // Scale by 2, then translate by (1, 0, 0): (1, 1, 1) goes to (3, 2, 2).
  D3DXMATRIX s, t, st;
  D3DXMatrixScaling(&s, 2, 2, 2);
  D3DXMatrixTranslation(&t, 1, 0, 0);
  // st = s × t; with row vectors the scale acts first.
  D3DXMatrixMultiply(&st, &s, &t);
  const D3DXVECTOR3 p{1, 1, 1};
  D3DXVECTOR3 q;
  D3DXVec3TransformCoord(&q, &p, &st);
  EXPECT_FLOAT_EQ(q.x, 3);
  EXPECT_FLOAT_EQ(q.y, 2);
  EXPECT_FLOAT_EQ(q.z, 2);
}

// Every element is the sum of its four products in order, whatever the SSE form does with
// the lanes: matrices of awkward values give the scalar sums to the bit.
TEST(D3DXMatrix, MultiplySumsInOrderToTheBit) {
  D3DXMATRIX a, b;
  for (int i = 0; i < 16; ++i) {
    // Values of mixed sign and size, together with b._23 = 3e7, give column 3 (j = 2) terms of
    // very different magnitudes. There the order of addition changes the rounded sum.
    a.m[i / 4][i % 4] = 0.1f * float(i * 7 % 13) - 0.63f + 1e-7f * float(i);
    b.m[i / 4][i % 4] = 1.0f / float(i + 3) - 0.2f * float(i % 5);
  }
  b._23 = 3e7f;
  D3DXMATRIX r;
  D3DXMatrixMultiply(&r, &a, &b);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // The expected value is built in float, left to right, and memcmp demands the very same
      // bits.
      const float expected = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] +
                             a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
      EXPECT_EQ(std::memcmp(&r.m[i][j], &expected, sizeof expected), 0) << i << ", " << j;
    }
  }
}

TEST(D3DXMatrix, MultiplyAliasing) {
  const D3DXMATRIX a = kGeneral;
  const D3DXMATRIX b = make({1, 0, 2, 0, 0, 1, 0, 2, 3, 0, 1, 0, 0, 3, 0, 1});
  D3DXMATRIX ab, aa;
  D3DXMatrixMultiply(&ab, &a, &b);
  // ab and aa are computed with separate outputs. The aliased calls must reproduce them bit for
  // bit, which fails if the product overwrites an input before reading all of it.
  D3DXMatrixMultiply(&aa, &a, &a);

  D3DXMATRIX x = a;  // out == a
  EXPECT_EQ(D3DXMatrixMultiply(&x, &x, &b), &x);
  EXPECT_TRUE(bitEqual(x, ab));

  D3DXMATRIX y = b;  // out == b
  EXPECT_EQ(D3DXMatrixMultiply(&y, &a, &y), &y);
  EXPECT_TRUE(bitEqual(y, ab));

  D3DXMATRIX z = a;  // out == a == b
  EXPECT_EQ(D3DXMatrixMultiply(&z, &z, &z), &z);
  EXPECT_TRUE(bitEqual(z, aa));
}

// A motion's local matrix P x S x R x T: pivot to the origin, scale, rotate, translate.
TEST(D3DXMatrix, MotionCompositionOrder) {
  D3DXMATRIX p, s, r, t, local;
  D3DXMatrixTranslation(&p, -1, -2, -3);
  D3DXMatrixScaling(&s, 2, 2, 2);
  D3DXMatrixRotationYawPitchRoll(&r, 0, 0, kPi / 2);  // roll: x axis to y axis
  D3DXMatrixTranslation(&t, 10, 0, 0);
  D3DXMatrixMultiply(&local, &p, &s);
  D3DXMatrixMultiply(&local, &local, &r);
  D3DXMatrixMultiply(&local, &local, &t);
  // (2, 2, 3) - pivot = (1, 0, 0); scaled (2, 0, 0); rolled (0, 2, 0); moved (10, 2, 0).
  const D3DXVECTOR3 v{2, 2, 3};
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &v, &local);
  EXPECT_NEAR(out.x, 10, kTol);
  EXPECT_NEAR(out.y, 2, kTol);
  EXPECT_NEAR(out.z, 0, kTol);

  // No keys at all and pivot (1, 2, 3): the translation by (-1, -2, -3).
  D3DXMatrixScaling(&s, 1, 1, 1);
  D3DXMatrixRotationYawPitchRoll(&r, 0, 0, 0);
  D3DXMatrixTranslation(&t, 0, 0, 0);
  D3DXMatrixMultiply(&local, &p, &s);
  D3DXMatrixMultiply(&local, &local, &r);
  D3DXMatrixMultiply(&local, &local, &t);
  // p is still the translation by (−1, −2, −3). Identity scale, rotation and translation must
  // leave it exactly, with tolerance 0.
  EXPECT_TRUE(matrixNear(local, p, 0));
}

// Euler angles in radians for one parameterised case.
struct YawPitchRollCase {
  float yaw, pitch, roll;
};

// "yaw 0.3 pitch 0.5 roll 0.7"
std::string describe(const YawPitchRollCase& c) {
  // %g keeps numbers short (0.7 rather than 0.700000), and 96 bytes hold three of them with the
  // words.
  char text[96];
  std::snprintf(text, sizeof text, "yaw %g pitch %g roll %g", c.yaw, c.pitch, c.roll);
  return text;
}
// gtest prints YawPitchRollCase parameters through this overload, which argument-dependent lookup
// finds in this namespace.
void PrintTo(const YawPitchRollCase& c, std::ostream* out) { *out << describe(c); }

class YawPitchRoll : public ::testing::TestWithParam<YawPitchRollCase> {};

TEST_P(YawPitchRoll, EqualsRzRxRy) {
  const YawPitchRollCase c = GetParam();
  D3DXMATRIX m;
  EXPECT_EQ(D3DXMatrixRotationYawPitchRoll(&m, c.yaw, c.pitch, c.roll), &m);
  // With row vectors, Rz × Rx × Ry applies roll first, then pitch, then yaw.
  const D3DXMATRIX expected =
      product(product(rotationZ(c.roll), rotationX(c.pitch)), rotationY(c.yaw));
  EXPECT_TRUE(matrixNear(m, expected));

  // A rotation: orthonormal with determinant 1.
  float det = 0;
  D3DXMATRIX inv;
  // A rotation's inverse is its transpose, so the returned inverse is compared with the transpose
  // built below.
  ASSERT_NE(D3DXMatrixInverse(&inv, &det, &m), nullptr);
  EXPECT_NEAR(det, 1, kTol);
  D3DXMATRIX transposed;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) transposed.m[i][j] = m.m[j][i];
  }
  EXPECT_TRUE(matrixNear(inv, transposed));
}

INSTANTIATE_TEST_SUITE_P(Angles, YawPitchRoll,
                         ::testing::Values(YawPitchRollCase{0, 0, 0}, YawPitchRollCase{0.7f, 0, 0},
                                           YawPitchRollCase{0, 0.7f, 0},
                                           YawPitchRollCase{0, 0, 0.7f},
                                           YawPitchRollCase{0.3f, 0.5f, 0.7f},
                                           YawPitchRollCase{-1.2f, 2.5f, -0.4f},
                                           YawPitchRollCase{kPi / 2, kPi / 2, kPi / 2},
                                           YawPitchRollCase{3.0f, -2.0f, 1.0f}),
                         [](const testing::TestParamInfo<YawPitchRollCase>& info) {
                           // Letters and digits only: "-" becomes "minus", the rest "_".
                           std::string name;
                           // For example, "yaw -1.2 pitch 2.5 roll -0.4" becomes
                           // "yaw_minus1_2_pitch_2_5_roll_minus0_4".
                           for (char c : describe(info.param)) {
                             if (c == '-') {
                               name += "minus";
                             } else {
                               name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                           }
                           return name;
                         });

TEST(D3DXMatrix, YawPitchRollOrderIsNotRyRxRz) {
  D3DXMATRIX m;
  D3DXMatrixRotationYawPitchRoll(&m, 0.3f, 0.5f, 0.7f);
  const D3DXMATRIX wrong = product(product(rotationY(0.3f), rotationX(0.5f)), rotationZ(0.7f));
  // The 1e-2 tolerance means some element must differ by more than rounding could explain.
  EXPECT_FALSE(matrixNear(m, wrong, 1e-2f));
}

TEST(D3DXMatrix, YawPitchRollDirections) {
  D3DXMATRIX m;
  D3DXVECTOR3 out;
  // Positive yaw (left-handed, about +y) turns +z towards +x.
  D3DXMatrixRotationYawPitchRoll(&m, kPi / 2, 0, 0);
  const D3DXVECTOR3 forward{0, 0, 1};
  // TransformNormal leaves out row 4, so only the rotation acts.
  D3DXVec3TransformNormal(&out, &forward, &m);
  EXPECT_NEAR(out.x, 1, kTol);
  EXPECT_NEAR(out.y, 0, kTol);
  EXPECT_NEAR(out.z, 0, kTol);
  // Positive pitch (about +x) turns +y towards +z.
  D3DXMatrixRotationYawPitchRoll(&m, 0, kPi / 2, 0);
  const D3DXVECTOR3 upv{0, 1, 0};
  D3DXVec3TransformNormal(&out, &upv, &m);
  EXPECT_NEAR(out.x, 0, kTol);
  EXPECT_NEAR(out.y, 0, kTol);
  EXPECT_NEAR(out.z, 1, kTol);
  // Positive roll (about +z) turns +x towards +y.
  D3DXMatrixRotationYawPitchRoll(&m, 0, 0, kPi / 2);
  const D3DXVECTOR3 right{1, 0, 0};
  D3DXVec3TransformNormal(&out, &right, &m);
  EXPECT_NEAR(out.x, 0, kTol);
  EXPECT_NEAR(out.y, 1, kTol);
  EXPECT_NEAR(out.z, 0, kTol);
  // Roll first, then pitch, then yaw: +x rolls to +y, pitches to +z, yaws to +x.
  D3DXMatrixRotationYawPitchRoll(&m, kPi / 2, kPi / 2, kPi / 2);
  D3DXVec3TransformNormal(&out, &right, &m);
  EXPECT_NEAR(out.x, 1, kTol);
  EXPECT_NEAR(out.y, 0, kTol);
  EXPECT_NEAR(out.z, 0, kTol);
}

TEST(D3DXMatrix, LookAtAlongZ) {
  const D3DXVECTOR3 eye{0, 0, -5}, at{0, 0, 0}, up{0, 1, 0};
  D3DXMATRIX m;
  EXPECT_EQ(D3DXMatrixLookAtLH(&m, &eye, &at, &up), &m);
  // Looking from (0, 0, −5) along +z leaves the axes unchanged. The eye is moved to the origin by
  // +5 in z.
  EXPECT_TRUE(matrixNear(m, make({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1})));
}

TEST(D3DXMatrix, LookAtAlongX) {
  // z = (1, 0, 0), x = cross(up, z) = (0, 0, -1), y = (0, 1, 0), written as columns.
  const D3DXVECTOR3 eye{1, 2, 3}, at{4, 2, 3}, up{0, 1, 0};
  D3DXMATRIX m;
  D3DXMatrixLookAtLH(&m, &eye, &at, &up);
  // Row 4 is minus the eye dotted with each axis: −(1, 2, 3)·(0, 0, −1) = 3, −(1, 2, 3)·(0, 1, 0)
  // = −2 and −(1, 2, 3)·(1, 0, 0) = −1.
  EXPECT_TRUE(matrixNear(m, make({0, 0, 1, 0,   //
                                  0, 1, 0, 0,   //
                                  -1, 0, 0, 0,  //
                                  3, -2, -1, 1})));
}

TEST(D3DXMatrix, LookAtMapsEyeAndTarget) {
  const D3DXVECTOR3 eye{1, -2, 3}, at{-2, 0.5f, 7}, up{0.2f, 1, 0.1f};
  D3DXMATRIX m;
  D3DXMatrixLookAtLH(&m, &eye, &at, &up);
  D3DXVECTOR3 e, t, u;
  D3DXVec3TransformCoord(&e, &eye, &m);
  D3DXVec3TransformCoord(&t, &at, &m);
  D3DXVec3TransformNormal(&u, &up, &m);
  // at − eye = (−3, 2.5, 4) has squared length 9 + 6.25 + 16 = 31.25, so the distance is about
  // 5.59. The looser 1e-4 suits that larger value.
  const float distance = std::sqrt(9.0f + 6.25f + 16.0f);
  EXPECT_NEAR(e.x, 0, kTol);
  EXPECT_NEAR(e.y, 0, kTol);
  EXPECT_NEAR(e.z, 0, kTol);
  EXPECT_NEAR(t.x, 0, kTol);
  EXPECT_NEAR(t.y, 0, kTol);
  EXPECT_NEAR(t.z, distance, 1e-4f);
  EXPECT_NEAR(u.x, 0, kTol);  // up stays in the y-z plane, on the positive y side
  EXPECT_GT(u.y, 0);
}

TEST(D3DXMatrix, LookAtDegenerateDoesNotCrash) {
  const D3DXVECTOR3 eye{1, 1, 1}, up{0, 1, 0}, alongUp{1, 5, 1};
  D3DXMATRIX m;
  EXPECT_EQ(D3DXMatrixLookAtLH(&m, &eye, &eye, &up), &m);      // target at the eye
  EXPECT_EQ(D3DXMatrixLookAtLH(&m, &eye, &alongUp, &up), &m);  // looking along up
  // Only the return value and _44 are checked; the test asks nothing of the other elements.
  EXPECT_EQ(m._44, 1);
}

TEST(D3DXMatrix, PerspectiveFovEntries) {
  const float zn = 0.1f, zf = 10.0f;
  D3DXMATRIX m;
  EXPECT_EQ(D3DXMatrixPerspectiveFovLH(&m, kPi / 2, 1.3333334f, zn, zf), &m);
  // For fovy π/2, cot(π/4) = 1 gives _22 = 1 and _11 = 1 / aspect = 0.75. Then q = 10 / 9.9 ≈
  // 1.0101 and _43 = −0.1 q ≈ −0.10101.
  const float q = zf / (zf - zn);
  EXPECT_TRUE(matrixNear(m, make({0.75f, 0, 0, 0, 0, 1, 0, 0, 0, 0, q, 1, 0, 0, -zn * q, 0})));

  // fovy = 60 degrees: cot(30 degrees) = sqrt(3).
  D3DXMatrixPerspectiveFovLH(&m, kPi / 3, 2.0f, 1.0f, 100.0f);
  EXPECT_NEAR(m._22, std::sqrt(3.0f), kTol);
  EXPECT_NEAR(m._11, std::sqrt(3.0f) / 2, kTol);
  EXPECT_NEAR(m._33, 100.0f / 99.0f, kTol);
  EXPECT_NEAR(m._43, -100.0f / 99.0f, kTol);
  EXPECT_EQ(m._34, 1);
  EXPECT_EQ(m._44, 0);
}

TEST(D3DXMatrix, PerspectiveDepthRunsZeroToOne) {
  D3DXMATRIX m;
  D3DXMatrixPerspectiveFovLH(&m, 0.8f, 1.3333334f, 0.1f, 10.0f);
  const D3DXVECTOR3 nearPoint{0, 0, 0.1f}, farPoint{0, 0, 10.0f};
  D3DXVECTOR4 h;
  D3DXVec3Transform(&h, &nearPoint, &m);
  // After the divide by w, depth is 0 at the near plane and 1 at the far plane.
  EXPECT_NEAR(h.z / h.w, 0, kTol);
  EXPECT_NEAR(h.w, 0.1f, kTol);  // w is the view-space depth
  D3DXVECTOR3 ndc;
  D3DXVec3TransformCoord(&ndc, &farPoint, &m);
  EXPECT_NEAR(ndc.z, 1, kTol);
}

TEST(D3DXMatrix, PerspectiveFovZeroDoesNotCrash) {
  D3DXMATRIX m;
  EXPECT_EQ(D3DXMatrixPerspectiveFovLH(&m, 0.0f, 1.3333334f, 0.1f, 10.0f), &m);
  // cot(0) is infinite, so both scales are non-finite, while the depth entries do not depend on
  // the angle and stay finite.
  EXPECT_FALSE(std::isfinite(m._22));
  EXPECT_FALSE(std::isfinite(m._11));
  EXPECT_EQ(m._34, 1);
  EXPECT_NEAR(m._33, 10.0f / 9.9f, kTol);
}

// The parameter is an index into invertibleMatrices().
class InverseCase : public ::testing::TestWithParam<int> {};

// Rebuilt on every call, the list holds seven matrices: identity, a translation, a scaling with a
// negative factor (determinant −3), a rotation, a composed local matrix, kGeneral and a
// perspective matrix with _44 = 0.
std::vector<D3DXMATRIX> invertibleMatrices() {
  std::vector<D3DXMATRIX> list;
  D3DXMATRIX m, a, b;
  list.push_back(identity());
  D3DXMatrixTranslation(&m, 3, -4, 5);
  list.push_back(m);
  D3DXMatrixScaling(&m, 2, 0.5f, -3);
  list.push_back(m);
  D3DXMatrixRotationYawPitchRoll(&m, 0.4f, -1.1f, 2.0f);
  list.push_back(m);
  // A motion's local matrix: P x S x R x T.
  D3DXMatrixTranslation(&a, -1, -2, -3);
  D3DXMatrixScaling(&b, 1.5f, 2, 0.25f);
  D3DXMatrixMultiply(&m, &a, &b);
  D3DXMatrixRotationYawPitchRoll(&b, 1.0f, 0.2f, -0.6f);
  D3DXMatrixMultiply(&m, &m, &b);
  D3DXMatrixTranslation(&b, 7, 8, -9);
  D3DXMatrixMultiply(&m, &m, &b);
  list.push_back(m);
  list.push_back(kGeneral);
  D3DXMatrixPerspectiveFovLH(&m, 0.8f, 1.3333334f, 0.1f, 10.0f);
  list.push_back(m);
  return list;
}

TEST_P(InverseCase, InverseTimesMatrixIsIdentity) {
  const D3DXMATRIX m = invertibleMatrices()[GetParam()];
  D3DXMATRIX inv;
  float det = 0;
  ASSERT_EQ(D3DXMatrixInverse(&inv, &det, &m), &inv);
  EXPECT_NE(det, 0);
  D3DXMATRIX left, right;
  D3DXMatrixMultiply(&left, &inv, &m);
  D3DXMatrixMultiply(&right, &m, &inv);
  // 1e-4 allows for rounding in both the inverse and the product.
  EXPECT_TRUE(matrixNear(left, identity(), 1e-4f));
  EXPECT_TRUE(matrixNear(right, identity(), 1e-4f));

  // Without a determinant output, and with out aliasing the input: the same result.
  D3DXMATRIX aliased = m;
  // A null determinant pointer must be accepted, and writing the result over its own input must
  // still give the same bits.
  ASSERT_EQ(D3DXMatrixInverse(&aliased, nullptr, &aliased), &aliased);
  EXPECT_TRUE(bitEqual(aliased, inv));
}

// Range yields indices 0 to size − 1, one test for each matrix.
INSTANTIATE_TEST_SUITE_P(Matrices, InverseCase,
                         ::testing::Range(0, static_cast<int>(invertibleMatrices().size())));

TEST(D3DXMatrix, InverseKnownValues) {
  D3DXMATRIX m, inv;
  float det = 0;
  D3DXMatrixScaling(&m, 2, 4, 8);
  ASSERT_NE(D3DXMatrixInverse(&inv, &det, &m), nullptr);
  // The determinant of a diagonal matrix is the product of its diagonal: 2 × 4 × 8 = 64.
  EXPECT_FLOAT_EQ(det, 64);
  EXPECT_TRUE(
      matrixNear(inv, make({0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, 0, 0, 0, 1}), 0));

  D3DXMatrixTranslation(&m, 1, -5, 0);
  ASSERT_NE(D3DXMatrixInverse(&inv, &det, &m), nullptr);
  EXPECT_FLOAT_EQ(det, 1);
  D3DXMATRIX expected;
  D3DXMatrixTranslation(&expected, -1, 5, 0);
  EXPECT_TRUE(matrixNear(inv, expected, 0));

  // Determinant of the general matrix, by exact cofactor expansion: 81/4.
  ASSERT_NE(D3DXMatrixInverse(&inv, &det, &kGeneral), nullptr);
  EXPECT_NEAR(det, 20.25f, 1e-4f);
}

TEST(D3DXMatrix, InverseOfSingularIsNull) {
  // The all-7 output and det = 123 reveal whether a failing call writes anything: det must become
  // 0 while out keeps its bytes.
  const D3DXMATRIX sentinel = make({7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7});
  D3DXMATRIX flat;
  D3DXMatrixScaling(&flat, 1, 0, 1);
  const D3DXMATRIX singular[] = {
      make({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), flat,
      make({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),  // rank 2
      make({1, 2, 3, 0, 2, 4, 6, 0, 0, 0, 1, 0, 5, 5, 5, 1}),         // row 2 = 2 x row 1
  };
  for (const D3DXMATRIX& m : singular) {
    D3DXMATRIX out = sentinel;
    float det = 123;
    EXPECT_EQ(D3DXMatrixInverse(&out, &det, &m), nullptr);
    EXPECT_EQ(det, 0);
    EXPECT_TRUE(bitEqual(out, sentinel));  // left as it was
    EXPECT_EQ(D3DXMatrixInverse(&out, nullptr, &m), nullptr);
    EXPECT_TRUE(bitEqual(out, sentinel));
  }
  // Aliased, singular: the input survives.
  D3DXMATRIX m = flat;
  EXPECT_EQ(D3DXMatrixInverse(&m, nullptr, &m), nullptr);
  EXPECT_TRUE(bitEqual(m, flat));
}

TEST(D3DXMatrix, InverseOfNonFiniteIsNull) {
  D3DXMATRIX m, out;
  D3DXMatrixPerspectiveFovLH(&m, 0.0f, 1.3333334f, 0.1f, 10.0f);
  // The zero-fov matrix holds infinities, and the inverse is expected to report failure by
  // returning null.
  EXPECT_EQ(D3DXMatrixInverse(&out, nullptr, &m), nullptr);
}

// A matrix whose fourth column is not (0, 0, 0, 1), so the three transforms differ.
const D3DXMATRIX kProjective = make({1, 2, 3, 1,  //
                                     4, 5, 6, 0,  //
                                     7, 8, 9, 2,  //
                                     10, 11, 12, 4});

TEST(D3DXVector, TransformVariants) {
  const D3DXVECTOR3 v{1, -1, 2};
  // (1, -1, 2, 1) x M: x = 1 - 4 + 14 + 10, y = 2 - 5 + 16 + 11, z = 3 - 6 + 18 + 12,
  // w = 1 - 0 + 4 + 4.
  D3DXVECTOR4 h;
  EXPECT_EQ(D3DXVec3Transform(&h, &v, &kProjective), &h);
  EXPECT_FLOAT_EQ(h.x, 21);
  EXPECT_FLOAT_EQ(h.y, 24);
  EXPECT_FLOAT_EQ(h.z, 27);
  EXPECT_FLOAT_EQ(h.w, 9);

  D3DXVECTOR3 c;
  // TransformCoord divides x, y and z by w = 9, so z = 27 / 9 = 3.
  EXPECT_EQ(D3DXVec3TransformCoord(&c, &v, &kProjective), &c);
  EXPECT_FLOAT_EQ(c.x, 21.0f / 9);
  EXPECT_FLOAT_EQ(c.y, 24.0f / 9);
  EXPECT_FLOAT_EQ(c.z, 3);

  // (1, -1, 2, 0) x M: no row 4.
  D3DXVECTOR3 n;
  EXPECT_EQ(D3DXVec3TransformNormal(&n, &v, &kProjective), &n);
  // Rows 1 to 3 only: x = 1 − 4 + 14 = 11, y = 2 − 5 + 16 = 13, z = 3 − 6 + 18 = 15.
  EXPECT_FLOAT_EQ(n.x, 11);
  EXPECT_FLOAT_EQ(n.y, 13);
  EXPECT_FLOAT_EQ(n.z, 15);
}

TEST(D3DXVector, TransformOfAffineMatrix) {
  // For an affine matrix w = 1: Transform and TransformCoord agree; Normal drops row 4.
  D3DXMATRIX s, t, m;
  D3DXMatrixScaling(&s, 2, 3, 4);
  D3DXMatrixTranslation(&t, 10, 20, 30);
  // Scale, then translate: (1, 1, 1) scales to (2, 3, 4) and moves to (12, 23, 34), while the
  // normal is only scaled.
  D3DXMatrixMultiply(&m, &s, &t);
  const D3DXVECTOR3 v{1, 1, 1};
  D3DXVECTOR4 h;
  D3DXVECTOR3 c, n;
  D3DXVec3Transform(&h, &v, &m);
  D3DXVec3TransformCoord(&c, &v, &m);
  D3DXVec3TransformNormal(&n, &v, &m);
  EXPECT_FLOAT_EQ(h.x, 12);
  EXPECT_FLOAT_EQ(h.y, 23);
  EXPECT_FLOAT_EQ(h.z, 34);
  EXPECT_FLOAT_EQ(h.w, 1);
  EXPECT_FLOAT_EQ(c.x, 12);
  EXPECT_FLOAT_EQ(c.y, 23);
  EXPECT_FLOAT_EQ(c.z, 34);
  EXPECT_FLOAT_EQ(n.x, 2);
  EXPECT_FLOAT_EQ(n.y, 3);
  EXPECT_FLOAT_EQ(n.z, 4);
}

TEST(D3DXVector, TransformAliasing) {
  D3DXVECTOR3 c{1, -1, 2};
  // Output and input are the same vector, so every coordinate must be read before any is written.
  EXPECT_EQ(D3DXVec3TransformCoord(&c, &c, &kProjective), &c);
  EXPECT_FLOAT_EQ(c.x, 21.0f / 9);
  EXPECT_FLOAT_EQ(c.y, 24.0f / 9);
  EXPECT_FLOAT_EQ(c.z, 3);

  D3DXVECTOR3 n{1, -1, 2};
  EXPECT_EQ(D3DXVec3TransformNormal(&n, &n, &kProjective), &n);
  EXPECT_FLOAT_EQ(n.x, 11);
  EXPECT_FLOAT_EQ(n.y, 13);
  EXPECT_FLOAT_EQ(n.z, 15);

  // The output's first three floats overlapping the input vector.
  union {
    D3DXVECTOR4 v4;
    D3DXVECTOR3 v3;
  } u;
  // Through the union, the three input floats are the output's first three, so writing x before
  // reading y and z would corrupt the result.
  u.v3 = {1, -1, 2};
  EXPECT_EQ(D3DXVec3Transform(&u.v4, &u.v3, &kProjective), &u.v4);
  EXPECT_FLOAT_EQ(u.v4.x, 21);
  EXPECT_FLOAT_EQ(u.v4.y, 24);
  EXPECT_FLOAT_EQ(u.v4.z, 27);
  EXPECT_FLOAT_EQ(u.v4.w, 9);
}

TEST(D3DXVector, Normalize) {
  const D3DXVECTOR4 v{3, 0, -4, 0};
  D3DXVECTOR4 out;
  // (3, 0, −4, 0) has length 5, giving (0.6, 0, −0.8, 0). Below, (1, 1, 1, 1) has length 2, giving
  // 0.5 in each component.
  EXPECT_EQ(D3DXVec4Normalize(&out, &v), &out);
  EXPECT_FLOAT_EQ(out.x, 0.6f);
  EXPECT_FLOAT_EQ(out.y, 0);
  EXPECT_FLOAT_EQ(out.z, -0.8f);
  EXPECT_FLOAT_EQ(out.w, 0);

  D3DXVECTOR4 all{1, 1, 1, 1};
  EXPECT_EQ(D3DXVec4Normalize(&all, &all), &all);  // aliased
  EXPECT_FLOAT_EQ(all.x, 0.5f);
  EXPECT_FLOAT_EQ(all.y, 0.5f);
  EXPECT_FLOAT_EQ(all.z, 0.5f);
  EXPECT_FLOAT_EQ(all.w, 0.5f);
}

TEST(D3DXVector, NormalizeZeroGivesZero) {
  const D3DXVECTOR4 zero{0, 0, 0, 0};
  // The output starts at 9s, so the call must actually write zeros; dividing by the zero length
  // would give NaN instead.
  D3DXVECTOR4 out{9, 9, 9, 9};
  EXPECT_EQ(D3DXVec4Normalize(&out, &zero), &out);
  EXPECT_EQ(out.x, 0);
  EXPECT_EQ(out.y, 0);
  EXPECT_EQ(out.z, 0);
  EXPECT_EQ(out.w, 0);
  EXPECT_FALSE(std::isnan(out.x));
}

}  // namespace
