// Each pass's outputs, captured vertex by vertex on the real driver, against the shading
// formulas computed on the CPU.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "tests/effect/effect_device.h"
#include "tests/effect/effect_files.h"
#include "tests/effect/shading_reference.h"
#include "tests/effect/vertex_capture.h"

namespace {

using tolvanne::test::ShadedVertex;
using tolvanne::test::Shading;
using tolvanne::test::ShadingConstants;

// Builds a MeshVertex field by field: p position, n normal, c colour, uv texture coordinate, k
// blend indices, w blend weights; each array's length is the number of floats written into its
// field.
MeshVertex vertex(std::array<float, 3> p, std::array<float, 3> n, std::array<float, 4> c,
                  std::array<float, 2> uv, std::array<float, 4> k, std::array<float, 4> w) {
  MeshVertex v = {};
  std::copy(p.begin(), p.end(), v.position);
  std::copy(n.begin(), n.end(), v.normal);
  std::copy(c.begin(), c.end(), v.color);
  std::copy(uv.begin(), uv.end(), v.texCoord);
  std::copy(k.begin(), k.end(), v.blendIndices);
  std::copy(w.begin(), w.end(), v.blendWeights);
  return v;
}

// Pairs a vertex with the text that names it in failure messages; rows are matched to captured
// outputs by index.
struct NamedVertex {
  const char* what;
  MeshVertex vertex;
};

// The vertex table: what each row is there to show.
const std::vector<NamedVertex> kVertices = {
    {"one whole weight", vertex({0.2f, -0.3f, 0.4f}, {0, 0, -1}, {1, 0.8f, 0.6f, 1}, {0.1f, 0.2f},
                                {2, 0, 0, 0}, {1, 0, 0, 0})},
    {"a negative second weight is ignored",
     vertex({-0.5f, 0.25f, 0.1f}, {0.3f, 0.4f, -0.8f}, {0.5f, 0.9f, 1, 0.7f}, {0.9f, 0.3f},
            {4, 9, 0, 0}, {0.5f, -0.5f, 0, 0})},
    {"index 3.7 is element 3",
     vertex({0.7f, 0.1f, -0.2f}, {-0.6f, 0.2f, -0.7f}, {0.3f, 0.6f, 0.9f, 0.5f}, {0.5f, 0.5f},
            {3.7f, 0, 0, 0}, {1, 0, 0, 0})},
    {"four weights", vertex({0.1f, 0.6f, 0.3f}, {0.1f, -0.9f, -0.3f}, {1, 1, 1, 1}, {0.0f, 1.0f},
                            {1, 10.5f, 20, 74}, {0.4f, 0.3f, 0.2f, 0.1f})},
    {"a negative last weight among positive ones",
     vertex({-0.2f, -0.4f, 0.6f}, {0.7f, 0.0f, -0.7f}, {0.2f, 0.4f, 0.6f, 0.8f}, {0.25f, 0.75f},
            {5, 6, 7, 8}, {0.7f, 0, 0.3f, -0.2f})},
    {"a negative first weight still applies",
     vertex({0.4f, 0.4f, -0.4f}, {0, 1, 0}, {0.9f, 0.1f, 0.4f, 0.6f}, {0.6f, 0.1f}, {11, 12, 0, 0},
            {-0.5f, 0.5f, 0, 0})},
};

// Keeps table order, so index v of every capture lines up with kVertices[v].what.
std::vector<MeshVertex> baseVertices() {
  std::vector<MeshVertex> out;
  for (const auto& named : kVertices) out.push_back(named.vertex);
  return out;
}

// Morph targets: every vertex moved and its normal turned.
std::vector<MeshVertex> targetVertices() {
  // Starting from a copy of the base keeps colour, texture coordinate and blend data unchanged, so
  // only position and normal, the parts stream 1 supplies, differ; vertex 2 moves by (0.5, -0.2,
  // 0.5).
  std::vector<MeshVertex> out = baseVertices();
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i].position[0] += 0.3f + 0.1f * static_cast<float>(i);
    out[i].position[1] -= 0.2f;
    out[i].position[2] += 0.5f;
    // The normal is mirrored in x and shifted, so it is no longer unit length: (0, 0, -1) becomes
    // (0.2, 0, -0.6).
    out[i].normal[0] = -out[i].normal[0] + 0.2f;
    out[i].normal[2] += 0.4f;
  }
  return out;
}

// Divides by the length, so a zero vector would divide by zero; every call here passes a non-zero
// one.
std::array<float, 3> unit(float x, float y, float z) {
  float length = std::sqrt(x * x + y * y + z * z);
  return {x / length, y / length, z / length};
}

// Every constant non-zero, the light colours included, so that each term shows.
ShadingConstants litConstants() {
  ShadingConstants c;
  D3DXMATRIX view;
  D3DXMATRIX projection;
  const D3DXVECTOR3 eye = {0.5f, 1.0f, -3.0f};
  const D3DXVECTOR3 at = {0, 0, 0};
  const D3DXVECTOR3 up = {0, 1, 0};
  // Left-handed view and projection as D3D9 builds them; their product alone becomes
  // worldViewProjection, with no world matrix multiplied in.
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 4.0f / 3.0f, 0.1f, 10.0f);
  D3DXMatrixMultiply(&c.worldViewProjection, &view, &projection);
  c.diffuse = {0.9f, 0.7f, 0.5f, 0.8f};
  c.surface = {0.3f, 0.6f, 8.0f, 0.25f};
  // The same point as the view's eye, so the specular terms see the viewpoint that the projection
  // uses.
  c.camera = {0.5f, 1.0f, -3.0f};
  c.ambient = {0.05f, 0.1f, 0.15f, 0.1f};
  c.light1Direction = unit(0.3f, -0.8f, 0.5f);
  c.light1Color = {0.6f, 0.5f, 0.4f, 0.7f};
  c.light2Direction = unit(-0.5f, -0.2f, 0.8f);
  c.light2Color = {0.2f, 0.3f, 0.4f, 0.3f};
  c.morphWeight = {0.25f, 0.5f, 0.75f};
  // Each of the 75 entries differs, with k scaling the rotation, scale and translation, so a
  // vertex that picks the wrong element lands somewhere else.
  for (int k = 0; k < 75; ++k) {
    D3DXMATRIX rotation;
    D3DXMATRIX scaling;
    D3DXMATRIX translation;
    D3DXMATRIX partial;
    float f = static_cast<float>(k);
    D3DXMatrixRotationYawPitchRoll(&rotation, 0.1f * f, 0.05f * f, -0.02f * f);
    D3DXMatrixScaling(&scaling, 1.0f + 0.01f * f, 1.0f - 0.005f * f, 1.0f);
    D3DXMatrixTranslation(&translation, 0.02f * f, -0.01f * f, 0.015f * f);
    // Scale, then rotate, then translate, in D3DX row-vector order.
    D3DXMatrixMultiply(&partial, &scaling, &rotation);
    D3DXMatrixMultiply(&c.palette[static_cast<std::size_t>(k)], &partial, &translation);
    // A float4x3 element drops the fourth column: these must change nothing.
    c.palette[static_cast<std::size_t>(k)]._14 = 7.0f + f;
    c.palette[static_cast<std::size_t>(k)]._24 = -3.0f;
    c.palette[static_cast<std::size_t>(k)]._34 = 2.0f;
    c.palette[static_cast<std::size_t>(k)]._44 = 5.0f;
  }
  return c;
}

class VertexOutputs : public tolvanne::test::EffectDeviceTest {
 protected:
  // Writes each ShadingConstants field to its effect parameter; the captured program only gets
  // these values through the device draw that follows.
  void setConstants(const ShadingConstants& c) {
    ID3DXEffect* fx = effect();
    fx->SetMatrix(parameter("WorldViewProjectionMat"), &c.worldViewProjection);
    // When n is 3, w is set to 0 instead of reading past the end of the array.
    auto vector = [&](const char* name, const float* v, int n) {
      D3DXVECTOR4 value = {v[0], v[1], v[2], n == 4 ? v[3] : 0.0f};
      fx->SetVector(parameter(name), &value);
    };
    vector("Diffuse", c.diffuse.data(), 4);
    vector("SurfaceParam", c.surface.data(), 4);
    vector("CameraPosition", c.camera.data(), 3);
    vector("AmbientLightColor", c.ambient.data(), 4);
    vector("Light1Direction", c.light1Direction.data(), 3);
    vector("Light1Color", c.light1Color.data(), 4);
    vector("Light2Direction", c.light2Direction.data(), 3);
    vector("Light2Color", c.light2Color.data(), 4);
    vector("MorphingWeight", c.morphWeight.data(), 3);
    // The palette is written one element at a time, one matrix for each index from 0 to 74.
    D3DXHANDLE palette = parameter("BlendMatrix");
    for (UINT k = 0; k < 75; ++k) {
      fx->SetMatrix(fx->GetParameterElement(palette, k), &c.palette[k]);
    }
  }

  // Draws through the pass on the device, then captures the same program's outputs.
  std::vector<ShadedVertex> capture(const char* techniqueName, UINT pass, bool morph, bool toon,
                                    const std::vector<MeshVertex>& base,
                                    const std::vector<MeshVertex>& target) {
    // The program the device drew with holds the uniforms set by setConstants, and
    // captureVertexOutputs copies them from it.
    GLuint program =
        drawThroughPass(techniqueName, pass, base, morph ? target : std::vector<MeshVertex>{});
    // EXPECT rather than ASSERT, since this function returns a value; the empty result then fails
    // the caller's size check.
    EXPECT_NE(program, 0u) << techniqueName << " pass " << pass << " did not draw";
    if (!program) return {};
    std::string error;
    // toon requests the second texture set, so the record layout grows to 12 floats.
    auto outputs = tolvanne::test::captureVertexOutputs(
        tolvanne::test::passSource(effectDesc_, techniqueName, pass), program, base,
        morph ? target : std::vector<MeshVertex>{}, toon, &error);
    EXPECT_EQ(error, "") << techniqueName << " pass " << pass;
    return outputs;
  }

  void expectNear(const ShadedVertex& got, const ShadedVertex& want, bool toon,
                  const std::string& where) {
    // The tolerance is relative above magnitude 1 and absolute below it: 6e-5 for b = 3, 2e-5 for
    // b = 0.2.
    auto near = [&](float a, float b, const char* what, int i) {
      float tolerance = 2e-5f * std::max(1.0f, std::fabs(b));
      EXPECT_NEAR(a, b, tolerance) << where << ": " << what << "[" << i << "]";
    };
    for (int i = 0; i < 4; ++i) near(got.position[i], want.position[i], "position", i);
    for (int i = 0; i < 4; ++i) near(got.color[i], want.color[i], "colour", i);
    for (int i = 0; i < 2; ++i) near(got.texCoord0[i], want.texCoord0[i], "texture set 0", i);
    // Texture set 1 is compared only when toon, since only then is it captured.
    if (toon) {
      for (int i = 0; i < 2; ++i) near(got.texCoord1[i], want.texCoord1[i], "texture set 1", i);
    }
  }

  void checkPass(const char* techniqueName, UINT pass, Shading shading, bool morph,
                 const ShadingConstants& c) {
    // Must come before capture, because the device draw inside capture is what fills the program's
    // uniforms.
    setConstants(c);
    auto base = baseVertices();
    // Built even for passes without morphing: capture then drops it, and shadeVertex reads it only
    // when morph is set.
    auto target = targetVertices();
    bool toon = shading == Shading::kToon;
    auto got = capture(techniqueName, pass, morph, toon, base, target);
    // ASSERT stops here when a capture fails, so the loop never indexes past got.
    ASSERT_EQ(got.size(), base.size());
    for (std::size_t v = 0; v < base.size(); ++v) {
      // Each vertex is computed on the CPU from the same constants and compared with its captured
      // row.
      ShadedVertex want = tolvanne::test::shadeVertex(shading, morph, c, base[v], target[v]);
      expectNear(
          got[v], want, toon,
          std::string(techniqueName) + " pass " + std::to_string(pass) + ", " + kVertices[v].what);
    }
  }

  // The effect description from which passSource takes each pass's GLSL.
  tolvanne::d3dx9::EffectDesc effectDesc_ = tolvanne::test::embeddedEffect();
};

// One pass to check and the model that shadeVertex computes for it.
struct PassCase {
  const char* technique;
  UINT pass;
  Shading shading;
  bool morph;
};

// Passes 0 to 4 of both shading techniques are constant, Lambert, Phong, Blinn and toon in that
// order; each edge technique has a single pass.
const PassCase kPasses[] = {
    {"ShaderTechnique", 0, Shading::kConstant, false},
    {"ShaderTechnique", 1, Shading::kLambert, false},
    {"ShaderTechnique", 2, Shading::kPhong, false},
    {"ShaderTechnique", 3, Shading::kBlinn, false},
    {"ShaderTechnique", 4, Shading::kToon, false},
    {"MorphingShaderTechnique", 0, Shading::kConstant, true},
    {"MorphingShaderTechnique", 1, Shading::kLambert, true},
    {"MorphingShaderTechnique", 2, Shading::kPhong, true},
    {"MorphingShaderTechnique", 3, Shading::kBlinn, true},
    {"MorphingShaderTechnique", 4, Shading::kToon, true},
    {"EdgeShader", 0, Shading::kRearStretchEdge, false},
    {"MorphingEdgeShader", 0, Shading::kRearStretchEdge, true},
};

// Each row gets a fresh litConstants, and checkPass sets them itself, so no row depends on the one
// before it.
TEST_F(VertexOutputs, EveryPassComputesItsShadingModel) {
  for (const PassCase& c : kPasses)
    checkPass(c.technique, c.pass, c.shading, c.morph, litConstants());
}

TEST_F(VertexOutputs, MorphWeightsBlendFromBaseTowardsTarget) {
  auto base = baseVertices();
  auto target = targetVertices();
  struct Weights {
    std::array<float, 3> m;
    const char* what;
  };
  // All zeros, all ones, and the first component alone, each checked against the CPU blend on the
  // constant and Lambert passes.
  for (const Weights& w : {Weights{{0, 0, 0}, "(0, 0, 0)"}, Weights{{1, 1, 1}, "(1, 1, 1)"},
                           Weights{{1, 0, 0}, "(1, 0, 0)"}}) {
    ShadingConstants c = litConstants();
    c.morphWeight = w.m;
    SCOPED_TRACE(w.what);
    for (UINT pass : {0u, 1u}) {
      checkPass("MorphingShaderTechnique", pass, pass == 0 ? Shading::kConstant : Shading::kLambert,
                true, c);
    }
  }
  // (0, 0, 0) draws the base mesh as the plain technique does, (1, 1, 1) the target's shape.
  for (const auto& [weight, shape] : {std::pair{0.0f, &base}, std::pair{1.0f, &target}}) {
    ShadingConstants c = litConstants();
    c.morphWeight = {weight, weight, weight};
    setConstants(c);
    // The morphing Lambert pass at a uniform weight is set against the plain pass drawn with
    // position and normal copied from the shape that weight should reach and everything else from
    // base.
    auto morphed = capture("MorphingShaderTechnique", 1, true, false, base, target);
    std::vector<MeshVertex> plainInput = base;
    for (std::size_t v = 0; v < plainInput.size(); ++v) {
      std::copy(std::begin((*shape)[v].position), std::end((*shape)[v].position),
                plainInput[v].position);
      std::copy(std::begin((*shape)[v].normal), std::end((*shape)[v].normal), plainInput[v].normal);
    }
    // Comparing two captures tests the blend's end points without relying on the CPU formulas.
    auto plain = capture("ShaderTechnique", 1, false, false, plainInput, {});
    ASSERT_EQ(morphed.size(), plain.size());
    for (std::size_t v = 0; v < plain.size(); ++v) {
      expectNear(morphed[v], plain[v], false,
                 "weight " + std::to_string(weight) + ", " + kVertices[v].what);
    }
  }
}

TEST_F(VertexOutputs, PhongAndBlinnHaveNoHighlightWithoutSpecularStrength) {
  ShadingConstants c = litConstants();
  // With specular strength 0, Phong and Blinn must still match the CPU model and must also equal
  // Lambert.
  c.surface[1] = 0.0f;
  for (UINT pass : {2u, 3u}) {
    checkPass("ShaderTechnique", pass, pass == 2 ? Shading::kPhong : Shading::kBlinn, false, c);
  }
  setConstants(c);
  auto base = baseVertices();
  // Lambert is pass 1 under the same constants; passes 2 and 3 must give the same position, colour
  // and texture set 0.
  auto lambert = capture("ShaderTechnique", 1, false, false, base, {});
  for (UINT pass : {2u, 3u}) {
    auto specular = capture("ShaderTechnique", pass, false, false, base, {});
    ASSERT_EQ(specular.size(), lambert.size());
    for (std::size_t v = 0; v < base.size(); ++v) {
      expectNear(specular[v], lambert[v], false,
                 "pass " + std::to_string(pass) + ", " + kVertices[v].what);
    }
  }
}

TEST_F(VertexOutputs, ToonWithoutLightsSamplesItsRampAtTheDiffuseTerm) {
  ShadingConstants c = litConstants();
  // With no light or ambient colour, only the diffuse term is left, so both components of the toon
  // coordinate should equal 0.25, which is exact in float.
  c.surface[0] = 0.25f;
  c.light1Color = {};
  c.light2Color = {};
  c.ambient = {};
  checkPass("ShaderTechnique", 4, Shading::kToon, false, c);
  setConstants(c);
  auto base = baseVertices();
  // Captured with toon set, so the 12-float layout matches the program's varyings.
  for (const ShadedVertex& out : capture("ShaderTechnique", 4, false, true, base, {})) {
    EXPECT_FLOAT_EQ(out.texCoord0[0], 0.25f);
    EXPECT_FLOAT_EQ(out.texCoord0[1], 0.25f);
  }
}

}  // namespace

namespace {

// The vertex inputs (by the device's attribute names) that the linked program reads.
std::set<std::string> activeInputs(GLuint program) {
  std::set<std::string> names;
  GLint count = 0;
  // Each active attribute name is kept as GL reports it, cut at 63 characters by the buffer.
  glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &count);
  for (GLuint i = 0; i < static_cast<GLuint>(count); ++i) {
    char name[64] = {};
    GLint size = 0;
    GLenum type = 0;
    glGetActiveAttrib(program, i, sizeof name, nullptr, &size, &type, name);
    names.insert(name);
  }
  return names;
}

TEST_F(VertexOutputs, EachPassReadsTheInputsOfItsShadingModel) {
  using Inputs = std::set<std::string>;
  // The constant model reads no normal; the lit sets add tv_NORMAL0, and the morphing sets add
  // stream 1's inputs.
  const Inputs constant = {"tv_POSITION0", "tv_COLOR0", "tv_TEXCOORD0", "tv_BLENDINDICES0",
                           "tv_BLENDWEIGHT0"};
  Inputs lit = constant;
  lit.insert("tv_NORMAL0");
  Inputs morphConstant = constant;
  // Constant morphing adds only stream 1's position, since it reads no normal.
  morphConstant.insert("tv_POSITION1");
  Inputs morphLit = lit;
  morphLit.insert({"tv_POSITION1", "tv_NORMAL1"});
  // Toon hands its coordinate to texture set 1, which the pixel stage (stage 1 disabled)
  // never reads: linked with it, the program leaves the coordinate out.
  Inputs toon = lit;
  toon.erase("tv_TEXCOORD0");
  Inputs morphToon = morphLit;
  morphToon.erase("tv_TEXCOORD0");
  // The edge pass reads the normal and texture coordinate but not the colour.
  const Inputs edge = {"tv_POSITION0", "tv_NORMAL0", "tv_TEXCOORD0", "tv_BLENDINDICES0",
                       "tv_BLENDWEIGHT0"};
  struct Case {
    const char* technique;
    UINT pass;
    const Inputs* inputs;
  };
  // The morphing edge pass is expected to read the same inputs as the morphing constant pass, not
  // the plain edge set plus stream 1.
  const Case cases[] = {
      {"ShaderTechnique", 0, &constant},
      {"ShaderTechnique", 1, &lit},
      {"ShaderTechnique", 2, &lit},
      {"ShaderTechnique", 3, &lit},
      {"ShaderTechnique", 4, &toon},
      {"MorphingShaderTechnique", 0, &morphConstant},
      {"MorphingShaderTechnique", 1, &morphLit},
      {"MorphingShaderTechnique", 2, &morphLit},
      {"MorphingShaderTechnique", 3, &morphLit},
      {"MorphingShaderTechnique", 4, &morphToon},
      {"EdgeShader", 0, &edge},
      {"MorphingEdgeShader", 0, &morphConstant},
  };
  auto base = baseVertices();
  auto target = targetVertices();
  for (const Case& c : cases) {
    // Morphing is recognised by the technique name's prefix, so a target is bound only for those
    // techniques.
    bool morph = std::string(c.technique).starts_with("Morphing");
    GLuint program =
        drawThroughPass(c.technique, c.pass, base, morph ? target : std::vector<MeshVertex>{});
    // ASSERT ends the test at the first pass that fails to draw.
    ASSERT_NE(program, 0u) << c.technique << " pass " << c.pass;
    // The sets are compared exactly, so an extra input fails just as a missing one does.
    EXPECT_EQ(activeInputs(program), *c.inputs) << c.technique << " pass " << c.pass;
  }
}

}  // namespace
