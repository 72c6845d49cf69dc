// The effect's programs as SPIR-V, carried in the compiled effect beside their GLSL, with
// the inputs they read and the layout of their uniform block.
#include <gtest/gtest.h>

#include "platform/d3d9/vk/builtin_shaders.h"
#include "platform/d3d9/vk/pipelines.h"
#include "platform/d3dx9/effect_blob.h"
#include "tests/effect/effect_files.h"

namespace tolvanne::test {
namespace {

using namespace d3d9::vk;

TEST(VulkanEffectBlob, EveryProgramCarriesSpirvAndTheBlockLayoutIsStd140) {
  d3dx9::EffectDesc effect = embeddedEffect();
  ASSERT_FALSE(effect.programs.empty());
  for (const auto& program : effect.programs) {
    SCOPED_TRACE(program.name);
    ASSERT_GT(program.spirv.size(), 5u);
    EXPECT_EQ(program.spirv[0], d3dx9::kSpirvMagic);
    std::uint32_t inputs = spirvInputLocations(program.spirv.data(), program.spirv.size());
    bool morphing = program.name.starts_with("Morphing");
    EXPECT_EQ((inputs & 0xC0) != 0, morphing) << std::hex << inputs;
    EXPECT_TRUE(inputs & 1u) << "every program reads the position";
  }
  d3dx9::UniformBlockLayout layout = d3dx9::uniformBlockLayout(effect);
  ASSERT_EQ(layout.members.size(), effect.parameters.size());
  // float4x4, then float4 and float3 each on a 16-byte boundary, then 75 float4x3 of 48.
  EXPECT_EQ(layout.members[0].offset, 0u);
  EXPECT_EQ(layout.members[1].offset, 64u);
  EXPECT_EQ(layout.members[3].offset, 96u);   // CameraPosition, a float3
  EXPECT_EQ(layout.members[4].offset, 112u);  // the float4 after it
  EXPECT_EQ(layout.members[10].offset, 208u);
  EXPECT_EQ(layout.members[10].stride, 48u);
  EXPECT_EQ(layout.size, 208u + 75u * 48u);
  SpirvCode pretransformed = pretransformedVertexProgram();
  EXPECT_EQ(spirvInputLocations(pretransformed.words, pretransformed.count),
            (1u << 0) | (1u << 2) | (1u << 3));
}

}  // namespace
}  // namespace tolvanne::test
