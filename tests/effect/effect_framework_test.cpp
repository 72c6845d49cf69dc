/*
 * Exercises the effect layer on the suite's headless device: technique and parameter handles,
 * technique validation, pass begin and end, the saving and restoring of device states, and how
 * parameter values reach the GL programs. Most tests use the suite's shared effect from
 * EffectDeviceTest. Some alter a description of the embedded effect and build a separate effect
 * from it through effectFrom. Tests that change device states, textures or palette elements set
 * them back at their end, because the device and effect outlive each test. heldBy reads what a
 * linked program holds for a uniform, so values can be checked without drawing; apiCalls counts
 * device calls, so a difference around one draw measures that draw.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <tuple>
#include <vector>

#include "platform/d3d9/device_queries.h"
#include "platform/d3d9/vertex_program.h"
#include "platform/d3dx9/d3dx9_tex.h"
#include "tests/effect/effect_device.h"
#include "tests/effect/effect_files.h"
#include "tests/support/graphics_api.h"

namespace {

using tolvanne::d3dx9::EffectDesc;

// Adds helpers for building separate effects, making throwaway textures and counting device calls.
class EffectFramework : public tolvanne::test::EffectDeviceTest {
 protected:
  // An effect made from a description (released by the caller).
  ID3DXEffect* effectFrom(const EffectDesc& desc) {
    // Serializes the description into the blob format that D3DXCreateEffect parses, so an edited
    // description takes the same load path as the embedded effect.
    std::vector<std::uint8_t> blob = tolvanne::d3dx9::writeEffectBlob(desc);
    ID3DXEffect* made = nullptr;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void; on failure this returns null, and callers assert on that.
    EXPECT_EQ(D3DXCreateEffect(device(), blob.data(), static_cast<UINT>(blob.size()), nullptr,
                               nullptr, 0, nullptr, &made, nullptr),
              D3D_OK);
    return made;
  }

  // A 4x4 managed texture with one level and unset contents; the tests only compare bindings and
  // reference counts, never texels.
  IDirect3DTexture9* texture() {
    IDirect3DTexture9* made = nullptr;
    device()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &made, nullptr);
    return made;
  }

  // Counts since the last present, so callers take a difference of two readings rather than the
  // raw value.
  static std::uint64_t apiCalls() {
    return tolvanne::d3d9::apiCallCounts(device()).sinceLastPresent;
  }
};

TEST_F(EffectFramework, HandlesFollowTheNamesAndThePaletteBounds) {
  ID3DXEffect* fx = effect();
  for (const char* name :
       {"ShaderTechnique", "MorphingShaderTechnique", "EdgeShader", "MorphingEdgeShader"}) {
    EXPECT_NE(fx->GetTechniqueByName(name), nullptr) << name;
  }
  // Lookup is case-sensitive: one lowercase letter gives a null handle.
  EXPECT_EQ(fx->GetTechniqueByName("Shadertechnique"), nullptr);
  EXPECT_EQ(fx->GetParameterByName(nullptr, "Missing"), nullptr);
  D3DXHANDLE palette = parameter("BlendMatrix");
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(fx->GetParameterByName(palette, "Diffuse"), nullptr) << "only top-level names";
  std::set<D3DXHANDLE> elements;
  // Probes 80 indices: 0 to 74 must give handles and 75 to 79 must give null.
  for (UINT i = 0; i < 80; ++i) {
    D3DXHANDLE element = fx->GetParameterElement(palette, i);
    if (i < 75) {
      EXPECT_NE(element, nullptr) << i;
      elements.insert(element);
    } else {
      EXPECT_EQ(element, nullptr) << "element " << i << " is past the palette";
    }
  }
  // 75 entries in the set shows that every element handle is distinct.
  EXPECT_EQ(elements.size(), 75u);
  EXPECT_EQ(fx->GetParameterElement(parameter("Diffuse"), 0), nullptr) << "not an array";
  const D3DXMATRIX identity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
  // The three refused calls cover a null handle, a whole array handle and a technique handle.
  EXPECT_EQ(fx->SetMatrix(nullptr, &identity), D3DERR_INVALIDCALL);
  EXPECT_EQ(fx->SetMatrix(palette, &identity), D3DERR_INVALIDCALL) << "set its elements";
  EXPECT_EQ(fx->SetMatrix(technique("EdgeShader"), &identity), D3DERR_INVALIDCALL);
  const D3DXVECTOR4 zero = {};
  // SetVector on a matrix parameter is refused, so setters check the parameter's type and not only
  // the handle.
  EXPECT_EQ(fx->SetVector(parameter("WorldViewProjectionMat"), &zero), D3DERR_INVALIDCALL);
}

TEST_F(EffectFramework, EveryTechniqueLinksOnTheDevice) {
  for (const char* name :
       {"ShaderTechnique", "MorphingShaderTechnique", "EdgeShader", "MorphingEdgeShader"}) {
    EXPECT_EQ(effect()->ValidateTechnique(technique(name)), D3D_OK) << name;
  }
  // A null technique fails instead of validating the current technique.
  EXPECT_EQ(effect()->ValidateTechnique(nullptr), D3DERR_INVALIDCALL);
}

TEST_F(EffectFramework, ATechniqueWithAProgramThatDoesNotLinkFailsValidation) {
  const EffectDesc good = tolvanne::test::embeddedEffect();
  struct Case {
    const char* what;
    std::string source;
  };
  const std::string edge = tolvanne::test::passSource(good, "EdgeShader", 0);
  std::string wrongType = edge;
  // 26 is the length of the searched text, so exactly that declaration is replaced. If the text
  // were missing, find would return npos and replace would throw std::out_of_range.
  wrongType.replace(wrongType.find("uniform vec4 SurfaceParam;"), 26, "uniform vec3 SurfaceParam;");
  // On Vulkan a program's uniforms are the effect's own parameters: only its SPIR-V can be
  // broken, and it is with the first case.
  const Case cases[] = {
      {"no such function", "#version 330 core\nvoid main() { gl_Position = nowhere(); }\n"},
      {"a uniform of another type than its parameter", wrongType},
  };
  for (const Case& c : cases) {
    // On Vulkan the type mismatch cannot be expressed, as the comment above says, so only the
    // first case runs there.
    if (tolvanne::test::onVulkan() && c.source == wrongType) continue;
    EffectDesc desc = good;
    // Swaps the program of the third technique's first pass; the checks below expect this to break
    // EdgeShader and leave ShaderTechnique valid.
    auto& program = desc.programs[desc.techniques[2].passes[0].program];
    program.source = c.source;
    // The SPIR-V words are replaced along with the GLSL, so the program is broken whichever form
    // the device builds from.
    program.spirv = {tolvanne::d3dx9::kSpirvMagic, 0x00010000u, 0, 1, 0};
    ID3DXEffect* fx = effectFrom(desc);
    ASSERT_NE(fx, nullptr);
    // A broken program fails only the techniques whose passes use it.
    EXPECT_EQ(fx->ValidateTechnique(fx->GetTechniqueByName("ShaderTechnique")), D3D_OK) << c.what;
    EXPECT_EQ(fx->ValidateTechnique(fx->GetTechniqueByName("EdgeShader")), E_FAIL) << c.what;
    fx->Release();
  }
}

TEST_F(EffectFramework, BeginPassPastThePassesFailsAndAppliesNothing) {
  IDirect3DDevice9* dev = device();
  ID3DXEffect* fx = effect();
  // A marker value: if a refused BeginPass applied any pass states, this filter would change.
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  fx->SetTechnique(technique("ShaderTechnique"));
  UINT passes = 0;
  ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
  // ShaderTechnique has passes 0 to 4, so 5 is the first invalid index; 0xFFFFFFFF checks that the
  // bound test does not wrap.
  EXPECT_EQ(passes, 5u);
  for (UINT pass : {5u, 6u, 0xFFFFFFFFu}) {
    EXPECT_EQ(fx->BeginPass(pass), D3DERR_INVALIDCALL) << pass;
    DWORD filter = 0;
    dev->GetSamplerState(0, D3DSAMP_MINFILTER, &filter);
    EXPECT_EQ(filter, D3DTEXF_POINT);
    // No program is bound after a refused BeginPass.
    EXPECT_EQ(tolvanne::d3d9::getVertexProgram(dev), nullptr);
  }
  EXPECT_EQ(fx->EndPass(), D3DERR_INVALIDCALL) << "no pass is open";
  // End still succeeds after every BeginPass was refused.
  EXPECT_EQ(fx->End(), D3D_OK);
}

TEST_F(EffectFramework, BeginSavesWhatThePassesChangeAndEndPutsItBack) {
  IDirect3DDevice9* dev = device();
  ID3DXEffect* fx = effect();
  IDirect3DTexture9* before0 = texture();
  IDirect3DTexture9* before1 = texture();
  IDirect3DTexture9* colour = texture();
  IDirect3DTexture9* ramp = texture();
  // Every value here differs from what pass 4 applies, so both the pass's changes and End's
  // restore are visible.
  const std::pair<D3DSAMPLERSTATETYPE, DWORD> found[] = {{D3DSAMP_MINFILTER, D3DTEXF_POINT},
                                                         {D3DSAMP_MAGFILTER, D3DTEXF_POINT},
                                                         {D3DSAMP_MIPFILTER, D3DTEXF_POINT},
                                                         {D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR},
                                                         {D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER}};
  for (DWORD stage : {0u, 1u}) {
    for (const auto& [state, value] : found) dev->SetSamplerState(stage, state, value);
  }
  dev->SetTexture(0, before0);
  dev->SetTexture(1, before1);
  // The effect's texture parameters feed the samplers that pass 4 binds.
  fx->SetTexture(parameter("Texture"), colour);
  fx->SetTexture(parameter("ToonTexture"), ramp);

  fx->SetTechnique(technique("ShaderTechnique"));
  ASSERT_EQ(fx->Begin(nullptr, 0), D3D_OK);
  ASSERT_EQ(fx->BeginPass(4), D3D_OK);  // Toon: ToonSampler on stage 0, WrapSampler on 1
  IDirect3DBaseTexture9* bound = nullptr;
  dev->GetTexture(0, &bound);
  EXPECT_EQ(bound, ramp);
  // GetTexture adds a reference; releasing it keeps the counts exact for the final Release checks.
  if (bound) bound->Release();
  dev->GetTexture(1, &bound);
  EXPECT_EQ(bound, colour);
  if (bound) bound->Release();
  // Only the states that pass 4 sets are listed; each must hold the pass's value while the pass is
  // open.
  const std::tuple<DWORD, D3DSAMPLERSTATETYPE, DWORD> applied[] = {
      {0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR},   {0, D3DSAMP_MIPFILTER, D3DTEXF_NONE},
      {0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP}, {0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP},
      {1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR},   {1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP},
      {1, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP}};
  for (const auto& [stage, state, value] : applied) {
    DWORD held = 0;
    dev->GetSamplerState(stage, state, &held);
    EXPECT_EQ(held, value) << "stage " << stage << " state " << state;
  }
  EXPECT_NE(tolvanne::d3d9::getVertexProgram(dev), nullptr);
  EXPECT_EQ(fx->EndPass(), D3D_OK);
  EXPECT_EQ(fx->End(), D3D_OK);

  // End unbinds the effect's program as well as restoring sampler states and textures.
  EXPECT_EQ(tolvanne::d3d9::getVertexProgram(dev), nullptr);
  for (DWORD stage : {0u, 1u}) {
    for (const auto& [state, value] : found) {
      DWORD held = 0;
      dev->GetSamplerState(stage, state, &held);
      EXPECT_EQ(held, value) << "stage " << stage << " state " << state;
    }
  }
  dev->GetTexture(0, &bound);
  EXPECT_EQ(bound, before0);
  if (bound) bound->Release();
  dev->GetTexture(1, &bound);
  EXPECT_EQ(bound, before1);
  if (bound) bound->Release();

  // Unbinding from the effect and the device drops their references, so each Release returning 0
  // shows that nothing else kept one.
  fx->SetTexture(parameter("Texture"), nullptr);
  fx->SetTexture(parameter("ToonTexture"), nullptr);
  dev->SetTexture(0, nullptr);
  dev->SetTexture(1, nullptr);
  for (IDirect3DTexture9* t : {before0, before1, colour, ramp}) EXPECT_EQ(t->Release(), 0u);
}

TEST_F(EffectFramework, ValuesReachTheApiOnlyWhenTheyChange) {
  IDirect3DDevice9* dev = device();
  ID3DXEffect* fx = effect();
  MeshVertex v = {};
  // White vertex colour, and a full first blend weight so each vertex goes through one palette
  // element.
  v.color[0] = v.color[1] = v.color[2] = v.color[3] = 1.0f;
  v.blendWeights[0] = 1.0f;
  // Three vertices at (0,0), (1,0) and (0,1) make the one triangle that the draw sends.
  std::vector<MeshVertex> vertices(3, v);
  vertices[1].position[0] = 1.0f;
  vertices[2].position[1] = 1.0f;
  IDirect3DVertexBuffer9* buffer = vertexBuffer(vertices);
  IDirect3DIndexBuffer9* indices = indexBuffer(3);
  // One full scene with one draw through pass 1; returns how many device calls it made.
  auto drawCalls = [&] {
    std::uint64_t before = apiCalls();
    dev->BeginScene();
    fx->SetTechnique(technique("ShaderTechnique"));
    dev->SetVertexDeclaration(basicDeclaration());
    fx->Begin(nullptr, 0);
    fx->BeginPass(1);
    dev->SetStreamSource(0, buffer, 0, sizeof(MeshVertex));
    dev->SetIndices(indices);
    dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1);
    fx->EndPass();
    fx->End();
    dev->EndScene();
    return apiCalls() - before;
  };
  auto setDiffuse = [&](float red) {
    const D3DXVECTOR4 value = {red, 0.5f, 0.5f, 1.0f};
    fx->SetVector(parameter("Diffuse"), &value);
  };
  D3DXHANDLE palette = parameter("BlendMatrix");
  auto setElement = [&](UINT element, float x) {
    D3DXMATRIX m = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 1}}};
    fx->SetMatrix(fx->GetParameterElement(palette, element), &m);
  };

  setDiffuse(0.25f);
  // The first draw absorbs the setup and the new Diffuse; the second gives the baseline.
  drawCalls();
  const std::uint64_t unchanged = drawCalls();
  // With nothing changed, the whole sequence costs only the draw call itself.
  EXPECT_EQ(unchanged, 1u) << "a repeated draw sends nothing but the draw";
  setDiffuse(0.25f);
  EXPECT_EQ(drawCalls(), unchanged) << "the same value again";
  setDiffuse(0.75f);
  // A changed Diffuse costs one extra call on the next draw.
  EXPECT_EQ(drawCalls(), unchanged + 1);
  setElement(5, 0.5f);
  EXPECT_EQ(drawCalls(), unchanged + 1);
  setElement(5, 0.5f);
  // Setting element 5 to the value it already holds costs nothing.
  EXPECT_EQ(drawCalls(), unchanged);
  // The changed elements of a draw go to the API as one span (on Vulkan: with the whole
  // block, which changed).
  setElement(3, 0.25f);
  setElement(9, 0.25f);
  // Elements 3 and 9 change together yet cost one call: the span 3 to 9 goes at once.
  EXPECT_EQ(drawCalls(), unchanged + 1);
  // Float4x3 elements keep three columns: a change in the fourth is no change.
  D3DXMATRIX m = {{{1, 0, 0, 7, 0, 1, 0, 7, 0, 0, 1, 7, 0.25f, 0, 0, 7}}};
  // Against element 9's current value, only the fourth column differs, filled with 7s; the
  // row-four x is still 0.25.
  fx->SetMatrix(fx->GetParameterElement(palette, 9), &m);
  EXPECT_EQ(drawCalls(), unchanged);

  // Leaves the touched elements as identity matrices for later tests.
  for (UINT e : {3u, 5u, 9u}) setElement(e, 0.0f);
  dev->SetStreamSource(0, nullptr, 0, 0);
  dev->SetIndices(nullptr);
  buffer->Release();
  indices->Release();
}

// What a program holds for a uniform element: what its next draw sends to GL.
std::vector<float> heldBy(tolvanne::d3d9::VertexProgram* program, const char* name,
                          int element = 0) {
  // Looks the uniform up by name in the linked program, then reads its layout to size the result.
  const int uniform = tolvanne::d3d9::findUniform(program, name);
  const tolvanne::d3d9::UniformInfo* info = tolvanne::d3d9::uniformInfo(program, uniform);
  // An unknown name gives an empty vector, which cannot equal any expected value.
  if (!info) return {};
  std::vector<float> values(static_cast<std::size_t>(info->floatsPerElement));
  // Reads one element, floatsPerElement floats long.
  tolvanne::d3d9::getUniformFloats(program, uniform, element, values.data(), 1);
  return values;
}

TEST_F(EffectFramework, ValuesSetBeforeBeginPassReachThatPassAndLaterOnesWaitForTheNext) {
  IDirect3DDevice9* dev = device();
  ID3DXEffect* fx = effect();
  D3DXHANDLE diffuse = parameter("Diffuse");
  D3DXHANDLE palette = parameter("BlendMatrix");
  const D3DXVECTOR4 first = {0.125f, 0.25f, 0.375f, 0.5f};
  const D3DXVECTOR4 second = {0.75f, 0.5f, 0.25f, 1.0f};
  const D3DXVECTOR4 refused = {9, 9, 9, 9};
  const std::vector<float> firstValues = {first.x, first.y, first.z, first.w};
  const std::vector<float> secondValues = {second.x, second.y, second.z, second.w};
  // Palette elements 3 and 5 change, 4 between them does not: two runs.
  auto element = [&](float x) {
    // Row four (x, 2, 3, 1) places x, 2 and 3 at the ends of the first three columns, which is
    // what columns(x) lists: 1,0,0,x then 0,1,0,2 then 0,0,1,3.
    return D3DXMATRIX{{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 2, 3, 1}}};
  };
  // A float4x3 element holds the first three columns of the rows, column by column.
  auto columns = [](float x) { return std::vector<float>{1, 0, 0, x, 0, 1, 0, 2, 0, 0, 1, 3}; };
  const D3DXMATRIX unchanged = element(0.0f);
  // Element 4 is set once, before the pass, and is never changed afterwards.
  fx->SetMatrix(fx->GetParameterElement(palette, 4), &unchanged);
  fx->SetVector(diffuse, &first);
  fx->SetTechnique(technique("ShaderTechnique"));
  ASSERT_EQ(fx->Begin(nullptr, 0), D3D_OK);
  ASSERT_EQ(fx->BeginPass(1), D3D_OK);
  // The program that pass 1 binds, called lambert in this test.
  tolvanne::d3d9::VertexProgram* lambert = tolvanne::d3d9::getVertexProgram(dev);
  ASSERT_NE(lambert, nullptr);
  EXPECT_EQ(heldBy(lambert, "Diffuse"), firstValues);

  fx->SetVector(diffuse, &second);
  for (UINT e : {3u, 5u}) {
    const D3DXMATRIX m = element(static_cast<float>(e));
    fx->SetMatrix(fx->GetParameterElement(palette, e), &m);
  }
  EXPECT_EQ(heldBy(lambert, "Diffuse"), firstValues) << "set after BeginPass: the next pass";
  // Null handles are refused even while a pass is open.
  EXPECT_EQ(fx->SetVector(nullptr, &refused), D3DERR_INVALIDCALL);
  EXPECT_EQ(fx->SetMatrix(nullptr, &unchanged), D3DERR_INVALIDCALL);
  EXPECT_EQ(fx->SetTexture(nullptr, nullptr), D3DERR_INVALIDCALL);
  fx->EndPass();

  // BeginPass on another pass sends the values that are pending to that pass's program.
  ASSERT_EQ(fx->BeginPass(0), D3D_OK);
  tolvanne::d3d9::VertexProgram* constant = tolvanne::d3d9::getVertexProgram(dev);
  EXPECT_NE(constant, lambert);
  EXPECT_EQ(heldBy(constant, "Diffuse"), secondValues);
  fx->EndPass();
  ASSERT_EQ(fx->BeginPass(1), D3D_OK);
  // Returning to pass 1 brings lambert up to date with the second value.
  EXPECT_EQ(heldBy(lambert, "Diffuse"), secondValues) << "the null handle changed nothing";
  // Elements 3 and 5 carry their new x while element 4 keeps 0, so the two changed runs on either
  // side of it both arrived.
  for (int e : {3, 5}) EXPECT_EQ(heldBy(lambert, "BlendMatrix", e), columns(float(e))) << e;
  EXPECT_EQ(heldBy(lambert, "BlendMatrix", 4), columns(0.0f));
  fx->EndPass();
  fx->End();
}

// CameraPosition (a float3) is followed by AmbientLightColor among the values: its w goes
// nowhere.
TEST_F(EffectFramework, AFloat3KeepsXYZAndLeavesTheNextValueAlone) {
  ID3DXEffect* fx = effect();
  const D3DXVECTOR4 ambient = {0.25f, 0.5f, 0.75f, 1.0f};
  // The w of 99 must not spill into AmbientLightColor, which follows CameraPosition.
  const D3DXVECTOR4 camera = {1.0f, 2.0f, 3.0f, 99.0f};
  fx->SetVector(parameter("AmbientLightColor"), &ambient);
  fx->SetVector(parameter("CameraPosition"), &camera);
  fx->SetTechnique(technique("ShaderTechnique"));
  ASSERT_EQ(fx->Begin(nullptr, 0), D3D_OK);
  ASSERT_EQ(fx->BeginPass(2), D3D_OK);  // Phong reads both
  tolvanne::d3d9::VertexProgram* phong = tolvanne::d3d9::getVertexProgram(device());
  // Only three floats are held for the float3.
  EXPECT_EQ(heldBy(phong, "CameraPosition"), (std::vector<float>{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(heldBy(phong, "AmbientLightColor"), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
  const D3DXVECTOR4 moved = {4.0f, 5.0f, 6.0f, -5.0f};
  // Set inside the pass, so it becomes visible only at the next BeginPass.
  fx->SetVector(parameter("CameraPosition"), &moved);
  fx->EndPass();
  ASSERT_EQ(fx->BeginPass(2), D3D_OK);
  EXPECT_EQ(heldBy(phong, "CameraPosition"), (std::vector<float>{4.0f, 5.0f, 6.0f}));
  // The second w, -5, left the following value alone as well.
  EXPECT_EQ(heldBy(phong, "AmbientLightColor"), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
  fx->EndPass();
  fx->End();
}

// The technique may not change between Begin and End, not even to the one set.
TEST_F(EffectFramework, SetTechniqueBetweenBeginAndEndIsRefused) {
  ID3DXEffect* fx = effect();
  D3DXHANDLE shader = technique("ShaderTechnique");
  ASSERT_EQ(fx->SetTechnique(shader), D3D_OK);
  // Before Begin, setting the same technique again is accepted.
  EXPECT_EQ(fx->SetTechnique(shader), D3D_OK) << "the same again";
  ASSERT_EQ(fx->Begin(nullptr, 0), D3D_OK);
  EXPECT_EQ(fx->SetTechnique(shader), D3DERR_INVALIDCALL);
  EXPECT_EQ(fx->SetTechnique(technique("EdgeShader")), D3DERR_INVALIDCALL);
  EXPECT_EQ(fx->End(), D3D_OK);
  // After End the technique may change again.
  EXPECT_EQ(fx->SetTechnique(technique("EdgeShader")), D3D_OK);
  // A null technique is refused and leaves EdgeShader as the current technique.
  EXPECT_EQ(fx->SetTechnique(nullptr), D3DERR_INVALIDCALL);
  UINT passes = 0;
  ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
  EXPECT_EQ(passes, 1u) << "EdgeShader stayed set";
  EXPECT_EQ(fx->End(), D3D_OK);
}

TEST_F(EffectFramework, EndPutsBackOnlyTheStatesThatTheTechniquesPassesChange) {
  IDirect3DDevice9* dev = device();
  ID3DXEffect* fx = effect();
  // Values the device holds before Begin; MINFILTER and MIPFILTER on stage 0 are among the states
  // the passes set.
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
  dev->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0x11223344);
  dev->SetSamplerState(2, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  fx->SetTechnique(technique("ShaderTechnique"));
  ASSERT_EQ(fx->Begin(nullptr, 0), D3D_OK);
  ASSERT_EQ(fx->BeginPass(1), D3D_OK);
  // Changed inside the pass: the first is a state that the passes set, the others are not.
  dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0x55667788);
  dev->SetSamplerState(2, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  fx->EndPass();
  ASSERT_EQ(fx->End(), D3D_OK);
  // States the passes set come back to their values at Begin, even the MIPFILTER changed inside
  // the pass. The border colour and stage 2 keep what was set inside the pass, because End does
  // not touch them.
  const std::tuple<DWORD, D3DSAMPLERSTATETYPE, DWORD> expected[] = {
      {0, D3DSAMP_MINFILTER, D3DTEXF_POINT},
      {0, D3DSAMP_MIPFILTER, D3DTEXF_POINT},
      {0, D3DSAMP_BORDERCOLOR, 0x55667788},
      {2, D3DSAMP_MINFILTER, D3DTEXF_LINEAR}};
  for (const auto& [stage, state, value] : expected) {
    DWORD held = 0;
    dev->GetSamplerState(stage, state, &held);
    EXPECT_EQ(held, value) << "stage " << stage << " state " << state;
  }
  // Resets the two states that End left changed.
  dev->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0);
  dev->SetSamplerState(2, D3DSAMP_MINFILTER, D3DTEXF_POINT);
}

// End may leave its restore to the next look at the states; whatever comes between an End
// and that look, the device shows what a restore at End would have put back.
TEST_F(EffectFramework, WhatEndPutsBackHoldsWhateverComesBeforeTheNextLook) {
  IDirect3DDevice9* dev = device();
  ID3DXEffect* fx = effect();
  IDirect3DTexture9* before = texture();
  IDirect3DTexture9* between = texture();
  IDirect3DTexture9* colour = texture();
  fx->SetTexture(parameter("Texture"), colour);
  fx->SetTexture(parameter("ToonTexture"), colour);
  // One Begin, pass, EndPass and End with no draw; it applies and then undoes the pass states.
  auto meshPass = [&](ID3DXEffect* effect, const char* techniqueName, UINT pass) {
    effect->SetTechnique(effect->GetTechniqueByName(techniqueName));
    ASSERT_EQ(effect->Begin(nullptr, 0), D3D_OK);
    ASSERT_EQ(effect->BeginPass(pass), D3D_OK);
    effect->EndPass();
    ASSERT_EQ(effect->End(), D3D_OK);
  };
  struct Case {
    const char* what;
    std::function<void()> between;  // after a first mesh pass ends
    DWORD address;                  // stage 0's ADDRESSU at the end
    IDirect3DTexture9* bound;       // stage 0's texture at the end
  };
  ID3DXEffect* other = nullptr;
  // Each case gives what runs after a first pass and the ADDRESSU value and stage-0 texture that
  // must follow it.
  const Case cases[] = {
      {"another pass of the same technique", [&] { meshPass(fx, "ShaderTechnique", 4); },
       D3DTADDRESS_BORDER, before},
      {"states set between the End and the next Begin",
       [&] {
         // These are set after one End; the next pass's End must put them back, not the values
         // seen before the first pass.
         dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
         dev->SetTexture(0, between);
         meshPass(fx, "ShaderTechnique", 1);
       },
       D3DTADDRESS_MIRROR, between},
      {"a pass of another technique", [&] { meshPass(fx, "MorphingShaderTechnique", 4); },
       D3DTADDRESS_BORDER, before},
      {"a pass of another effect on the device",
       [&] {
         // The second effect lives across two cases and is released in the last one.
         other = effectFrom(tolvanne::test::embeddedEffect());
         ASSERT_NE(other, nullptr);
         other->SetTexture(other->GetParameterByName(nullptr, "Texture"), between);
         meshPass(other, "ShaderTechnique", 2);
       },
       D3DTADDRESS_BORDER, before},
      {"the other effect released after its End",
       [&] {
         // Ends its own pass and is then released, which must not disturb what fx's End put back.
         meshPass(other, "ShaderTechnique", 3);
         other->SetTexture(other->GetParameterByName(nullptr, "Texture"), nullptr);
         EXPECT_EQ(other->Release(), 0u);
       },
       D3DTADDRESS_BORDER, before},
  };
  // Every round starts from BORDER and the before texture, then runs pass 1 before the case's
  // step.
  for (const Case& c : cases) {
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
    dev->SetTexture(0, before);
    meshPass(fx, "ShaderTechnique", 1);
    c.between();
    DWORD address = 0;
    dev->GetSamplerState(0, D3DSAMP_ADDRESSU, &address);
    EXPECT_EQ(address, c.address) << c.what;
    IDirect3DBaseTexture9* bound = nullptr;
    dev->GetTexture(0, &bound);
    EXPECT_EQ(bound, c.bound) << c.what;
    if (bound) bound->Release();
    // After any sequence, no program stays bound.
    EXPECT_EQ(tolvanne::d3d9::getVertexProgram(dev), nullptr) << c.what;
  }
  fx->SetTechnique(technique("ShaderTechnique"));
  fx->SetTexture(parameter("Texture"), nullptr);
  fx->SetTexture(parameter("ToonTexture"), nullptr);
  dev->SetTexture(0, nullptr);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  for (IDirect3DTexture9* t : {before, between, colour}) EXPECT_EQ(t->Release(), 0u);
}

TEST_F(EffectFramework, ACorruptBlobIsRefusedWithItsReason) {
  std::vector<std::uint8_t> blob = tolvanne::test::embeddedEffectBlob();
  // Flips one bit 100 bytes past the header, so the body's checksum no longer matches.
  blob[tolvanne::d3dx9::kEffectBlobHeaderSize + 100] ^= 1;
  ID3DXEffect* fx = nullptr;
  ID3DXBuffer* errors = nullptr;
  EXPECT_EQ(D3DXCreateEffect(device(), blob.data(), static_cast<UINT>(blob.size()), nullptr,
                             nullptr, 0, nullptr, &fx, &errors),
            D3DXERR_INVALIDDATA);
  EXPECT_EQ(fx, nullptr);
  ASSERT_NE(errors, nullptr);
  // The error buffer names the checksum as the reason.
  EXPECT_NE(std::string(static_cast<const char*>(errors->GetBufferPointer())).find("checksum"),
            std::string::npos);
  errors->Release();
  // A three-byte blob is refused too, here without asking for an error buffer.
  EXPECT_EQ(D3DXCreateEffect(device(), blob.data(), 3, nullptr, nullptr, 0, nullptr, &fx, nullptr),
            D3DXERR_INVALIDDATA);
}

}  // namespace
