/*
 * Tests check that createEffectBinding fills every technique, parameter and palette handle from
 * the program's built-in effect. They also check that it fails and releases cleanly on missing,
 * empty, corrupt or incomplete effects. Further tests show that start-up returns 1 and reports
 * failure on stderr when an effect's technique does not build, and that the start-up light
 * directions and camera updates reach the vertex programs. Module copies the program's resource
 * table with the SHADER entry replaced or dropped. programEffect and programEffectDesc read the
 * built-in effect so tests can edit it and write it back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/session.h"
#include "platform/d3d9/vertex_program.h"
#include "platform/d3dx9/effect_blob.h"
#include "platform/win32/resource_table.h"
#include "platform/win32/test_controls.h"
#include "render/camera.h"
#include "tests/render/render_fixture.h"
#include "tests/support/minimal_content.h"
#include "tests/support/temp_dir.h"

namespace {

using tolvanne::d3dx9::EffectDesc;
using tolvanne::win32::ModuleResources;
using tolvanne::win32::ResourceEntry;

// The program's resources with the effect replaced (or left out when `shader` is null).
class Module {
 public:
  explicit Module(const std::vector<std::uint8_t>* shader) {
    // Copies the bytes first so the replaced entry points into memory the Module owns. The Module
    // must outlive any use of its instance.
    if (shader) shader_ = *shader;
    for (std::size_t i = 0; i < tolvanneProgramResources.count; ++i) {
      ResourceEntry entry = tolvanneProgramResources.entries[i];
      if (std::string(entry.type) == "SHADER") {
        // With no shader, every SHADER entry is left out.
        if (!shader) continue;
        entry.data = shader_.data();
        entry.size = shader_.size();
      }
      entries_.push_back(entry);
    }
    // Points into entries_, which must not grow after this.
    resources_ = {entries_.data(), entries_.size()};
  }
  HINSTANCE instance() { return tolvanne::win32::moduleInstance(&resources_); }

 private:
  std::vector<std::uint8_t> shader_;
  std::vector<ResourceEntry> entries_;
  ModuleResources resources_ = {};
};

std::vector<std::uint8_t> programEffect() {
  HINSTANCE module = tolvanne::win32::moduleInstance(&tolvanneProgramResources);
  // The built-in effect is the "SHADER_OBJECT" resource of type "SHADER".
  HRSRC resource = FindResourceA(module, "SHADER_OBJECT", "SHADER");
  const auto* bytes =
      static_cast<const std::uint8_t*>(LockResource(LoadResource(module, resource)));
  return {bytes, bytes + SizeofResource(module, resource)};
}

EffectDesc programEffectDesc() {
  std::vector<std::uint8_t> blob = programEffect();
  EffectDesc desc;
  std::string error;
  tolvanne::d3dx9::readEffectBlob(blob.data(), blob.size(), &desc, &error);
  return desc;
}

// An effect whose EdgeShader program compiles nowhere.
// The edge pass's program broken for both APIs: GLSL that does not compile, SPIR-V
// without a vertex entry point.
std::vector<std::uint8_t> effectWithBrokenEdgeShader() {
  EffectDesc desc = programEffectDesc();
  // Takes the first pass of technique 2 and changes the program it names.
  auto& program = desc.programs[desc.techniques[2].passes[0].program];
  program.source = "#version 330 core\nvoid main() { gl_Position = nowhere(); }\n";
  // A bare five-word module header that starts with the SPIR-V magic and carries no instructions,
  // so no entry point.
  program.spirv = {tolvanne::d3dx9::kSpirvMagic, 0x00010000u, 0, 1, 0};
  return tolvanne::d3dx9::writeEffectBlob(desc);
}

class EffectBindingTest : public tolvanne::test::RenderTest {
 protected:
  // The values that a pass's program holds for a parameter.
  std::vector<float> uniform(const char* techniqueName, UINT pass, const char* name, int floats) {
    ID3DXEffect* fx = effect()->effectObject;
    // Starts at -99 so values the program never supplies stand out. If BeginPass fails, all -99
    // come back.
    std::vector<float> values(static_cast<std::size_t>(floats), -99.0f);
    fx->SetTechnique(fx->GetTechniqueByName(techniqueName));
    fx->Begin(nullptr, 0);
    if (fx->BeginPass(pass) == D3D_OK) {
      tolvanne::d3d9::VertexProgram* program = tolvanne::d3d9::getVertexProgram(device());
      tolvanne::d3d9::getUniformFloats(program, tolvanne::d3d9::findUniform(program, name), 0,
                                       values.data(), 1);
      fx->EndPass();
    }
    fx->End();
    return values;
  }
};

TEST_F(EffectBindingTest, TheBindingHoldsEveryTechniqueAndParameterAndFivePaletteSlotsStayNull) {
  const EffectBinding* binding = effect();
  EXPECT_NE(binding->basicDeclaration, nullptr);
  EXPECT_NE(binding->morphDeclaration, nullptr);
  for (D3DXHANDLE handle :
       {binding->shaderTechnique, binding->morphingTechnique, binding->edgeTechnique,
        binding->morphingEdgeTechnique, binding->worldViewProjectionMat, binding->diffuse,
        binding->surfaceParam, binding->cameraPosition, binding->ambientLightColor,
        binding->light1Direction, binding->light1Color, binding->light2Direction,
        binding->light2Color, binding->morphingWeight, binding->texture, binding->toonTexture}) {
    EXPECT_NE(handle, nullptr);
  }
  for (int slot = 0; slot < kBlendMatrixHandles; ++slot) {
    // Slots below 75 must hold a handle and every slot from 75 up must stay null.
    EXPECT_EQ(binding->blendMatrixHandles[slot] == nullptr, slot >= 75) << "slot " << slot;
  }
}

TEST_F(EffectBindingTest, CreationFailsWithoutAWorkingEffect) {
  const std::vector<std::uint8_t> empty;
  std::vector<std::uint8_t> corrupt = programEffect();
  // Flips one bit in the middle of the blob.
  corrupt[corrupt.size() / 2] ^= 0x10;
  EffectDesc noMorphingEdge = programEffectDesc();
  // Drops the last technique.
  noMorphingEdge.techniques.pop_back();
  const std::vector<std::uint8_t> withoutTechnique =
      tolvanne::d3dx9::writeEffectBlob(noMorphingEdge);
  const std::vector<std::uint8_t> brokenEdge = effectWithBrokenEdgeShader();
  struct Case {
    const char* what;
    const std::vector<std::uint8_t>* shader;
  };
  const Case cases[] = {{"no SHADER resource", nullptr},
                        {"an empty resource", &empty},
                        {"a corrupt blob", &corrupt},
                        {"a technique missing", &withoutTechnique},
                        {"an unused technique that does not link", &brokenEdge}};
  for (const Case& c : cases) {
    Module module(c.shader);
    EffectBinding binding;
    EXPECT_EQ(createEffectBinding(&binding, device(), module.instance()), -1) << c.what;
    // Releasing twice after a failed creation must be harmless and leave the pointers null.
    releaseEffectBinding(&binding);
    releaseEffectBinding(&binding);
    EXPECT_EQ(binding.effectObject, nullptr);
    EXPECT_EQ(binding.basicDeclaration, nullptr);
  }
}

TEST_F(EffectBindingTest, StartUpShowsItsFailureBoxWhenATechniqueDoesNotValidate) {
  tolvanne::test::TempDir dir;
  tolvanne::test::writeMinimalContent(dir.path());
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // TOLVANNE_DIALOG is read by reloadTestControls. The working directory is switched to minimal
  // content so start-up gets as far as the effect.
  setenv("TOLVANNE_DIALOG", "ok", 1);
  tolvanne::win32::reloadTestControls();
  const std::vector<std::uint8_t> broken = effectWithBrokenEdgeShader();
  Module module(&broken);
  auto session = std::make_unique<AppState>();
  testing::internal::CaptureStderr();
  // runSession returns 1 when the effect fails.
  EXPECT_EQ(runSession(session.get(), module.instance()), 1);
  std::string said = testing::internal::GetCapturedStderr();
  // Keeps the window handle so the window can be destroyed after the session is freed.
  HWND window = session->mainWindow;
  session.reset();
  if (window) DestroyWindow(window);
  // Undoes the environment, controls and working directory before checking, so later tests start
  // clean even when the check fails.
  unsetenv("TOLVANNE_DIALOG");
  tolvanne::win32::reloadTestControls();
  std::filesystem::current_path(previous);
  EXPECT_NE(said.find("Error!!: 初期化に失敗しました"), std::string::npos) << said;
}

TEST_F(EffectBindingTest, StartUpConstantsReachThePrograms) {
  // Start-up: identity world, the light directions made unit length.
  const float s = 1.0f / std::sqrt(2.0f);
  std::vector<float> light1 = uniform("ShaderTechnique", 1, "Light1Direction", 3);
  std::vector<float> light2 = uniform("ShaderTechnique", 1, "Light2Direction", 3);
  EXPECT_NEAR(light1[0], 0.0f, 1e-6f);
  EXPECT_NEAR(light1[1], -s, 1e-6f);
  EXPECT_NEAR(light1[2], s, 1e-6f);
  EXPECT_NEAR(light2[1], -s, 1e-6f);
  EXPECT_NEAR(light2[2], -s, 1e-6f);

  const D3DXVECTOR3 eye = {1.0f, 2.0f, -4.0f};
  const D3DXVECTOR3 target = {0.0f, 0.5f, 0.0f};
  const D3DXVECTOR3 up = {0.0f, 1.0f, 0.0f};
  D3DXMatrixPerspectiveFovLH(&effect()->projection, 0.9f, 4.0f / 3.0f, 0.1f, 10.0f);
  updateCamera(&eye, effect(), &target, &up);
  std::vector<float> camera = uniform("ShaderTechnique", 2, "CameraPosition", 3);
  // Exact equality: with an identity world the eye passes through unchanged.
  EXPECT_EQ(camera, (std::vector<float>{1.0f, 2.0f, -4.0f}))
      << "the eye, the world being the identity";
  D3DXMATRIX view;
  D3DXMATRIX viewProjection;
  D3DXMatrixLookAtLH(&view, &eye, &target, &up);
  // View times projection, the world being the identity.
  D3DXMatrixMultiply(&viewProjection, &view, &effect()->projection);
  std::vector<float> wvp = uniform("ShaderTechnique", 0, "WorldViewProjectionMat", 16);
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(wvp[static_cast<std::size_t>(i)], (&viewProjection._11)[i], 1e-5f) << i;
  }
  // Puts view and projection back to identities and pushes the combined matrix, so later tests
  // start from identities.
  D3DXMatrixIdentity(&effect()->view);
  D3DXMatrixIdentity(&effect()->projection);
  updateWorldViewProjection(effect());
}

}  // namespace
