// The effect's programs as SPIR-V: carried in the compiled effect, made into pipelines
// for the scene's vertex declarations, and drawn with the parameters in the uniform block
// at the offsets the blob's layout gives, through the stream ring.
#include <cstring>
#include <string>

#include "platform/d3d9/vk/builtin_shaders.h"
#include "platform/d3dx9/effect_blob.h"
#include "tests/d3d9_vk/vulkan_fixture.h"
#include "tests/effect/effect_files.h"

namespace tolvanne::test {
namespace {

using namespace d3d9::vk;

struct Element {
  std::uint32_t stream, offset;
  BYTE type;
  std::uint32_t location;  // of vertex_attributes.h
};

// The scene's declarations: static (one stream) and morphing (a second stream).
VertexLayout layoutOf(std::initializer_list<Element> elements, std::uint32_t stride0,
                      std::uint32_t stride1) {
  VertexLayout layout;
  for (const Element& e : elements) {
    VkFormat format = VK_FORMAT_UNDEFINED;
    EXPECT_TRUE(vertexFormatOf(e.type, &format));
    layout.inputs.push_back({e.location, e.stream, e.offset, format});
  }
  layout.strides[0] = stride0;
  layout.strides[1] = stride1;
  return layout;
}

VertexLayout staticLayout() {
  return layoutOf({{0, 0, D3DDECLTYPE_FLOAT3, 0},
                   {0, 12, D3DDECLTYPE_FLOAT3, 1},
                   {0, 24, D3DDECLTYPE_FLOAT4, 2},
                   {0, 40, D3DDECLTYPE_FLOAT2, 3},
                   {0, 48, D3DDECLTYPE_FLOAT4, 4},
                   {0, 64, D3DDECLTYPE_FLOAT4, 5}},
                  80, 0);
}

VertexLayout morphingLayout() {
  VertexLayout layout = staticLayout();
  VertexLayout second =
      layoutOf({{1, 0, D3DDECLTYPE_FLOAT3, 6}, {1, 12, D3DDECLTYPE_FLOAT3, 7}}, 0, 24);
  layout.inputs.insert(layout.inputs.end(), second.inputs.begin(), second.inputs.end());
  layout.strides[1] = 24;
  return layout;
}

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

class VulkanEffect : public VulkanTest {
 protected:
  // Writes the element's floats of a parameter into a uniform block image.
  void put(std::vector<std::uint8_t>* block, const d3dx9::EffectDesc& effect, const char* name,
           std::uint32_t element, std::initializer_list<float> values) {
    d3dx9::UniformBlockLayout layout = d3dx9::uniformBlockLayout(effect);
    for (std::size_t i = 0; i < effect.parameters.size(); ++i) {
      if (effect.parameters[i].name != name) continue;
      std::size_t at = layout.members[i].offset + element * layout.members[i].stride;
      ASSERT_LE(at + values.size() * 4, block->size());
      std::memcpy(block->data() + at, values.begin(), values.size() * 4);
      return;
    }
    FAIL() << "no parameter " << name;
  }
};

TEST_F(VulkanEffect, EveryProgramMakesAPipelineForItsDeclaration) {
  d3dx9::EffectDesc effect = embeddedEffect();
  std::uint32_t layouts[2] = {addVertexLayout(pipelines_, staticLayout()),
                              addVertexLayout(pipelines_, morphingLayout())};
  for (const auto& program : effect.programs) {
    SCOPED_TRACE(program.name);
    std::string error;
    int id =
        addVertexProgram(context_, pipelines_, program.spirv.data(), program.spirv.size(), &error);
    ASSERT_GE(id, 0) << error;
    PipelineKey state = key();
    state.program = static_cast<std::uint32_t>(id);
    state.vertexLayout = layouts[program.name.starts_with("Morphing") ? 1 : 0];
    state.primitive = D3DPT_TRIANGLELIST;
    state.cull = D3DCULL_CCW;
    state.depthTest = 1;
    state.alphaFunc = D3DCMP_GREATER;
    EXPECT_TRUE(pipelineFor(context_, pipelines_, state, &error) != VK_NULL_HANDLE) << error;
  }
  // The same key twice is one pipeline.
  std::uint64_t made = pipelines_.made;
  std::string error;
  PipelineKey again = key();
  again.program = 1;
  again.vertexLayout = layouts[0];
  again.primitive = D3DPT_TRIANGLELIST;
  again.cull = D3DCULL_CCW;
  again.depthTest = 1;
  again.alphaFunc = D3DCMP_GREATER;
  EXPECT_TRUE(pipelineFor(context_, pipelines_, again, &error) != VK_NULL_HANDLE);
  EXPECT_EQ(pipelines_.made, made);
}

TEST_F(VulkanEffect, ConstantPassDrawsWithTheParametersOfItsBlock) {
  ASSERT_TRUE(makeTarget({64, 64, 0, true}));
  d3dx9::EffectDesc effect = embeddedEffect();
  const auto& constant = effect.programs[effect.techniques[0].passes[0].program];
  std::string error;
  int id =
      addVertexProgram(context_, pipelines_, constant.spirv.data(), constant.spirv.size(), &error);
  ASSERT_GE(id, 0) << error;

  // Identity view-projection, Diffuse scales the colour, palette element 3 moves x by
  // +0.5 (row 4 of the D3DX matrix; the block holds its three columns).
  std::vector<std::uint8_t> block(d3dx9::uniformBlockLayout(effect).size, 0);
  put(&block, effect, "WorldViewProjectionMat", 0,
      {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  put(&block, effect, "Diffuse", 0, {0.5f, 1.0f, 0.25f, 1.0f});
  put(&block, effect, "BlendMatrix", 3, {1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, 0});
  put(&block, effect, "BlendMatrix", 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

  // x -1..0 in clip space, the full height: after the palette's move, the middle half.
  struct Vertex {
    float position[3], normal[3], colour[4], uv[2], indices[4], weights[4];
  };
  auto vertex = [](float x, float y) {
    return Vertex{{x, y, 0.5f}, {0, 0, 1}, {1, 0.5f, 1, 1}, {0, 0}, {3, 0, 0, 0}, {1, 0, 0, 0}};
  };
  const Vertex vertices[4] = {vertex(-1, 1), vertex(0, 1), vertex(0, -1), vertex(-1, -1)};
  const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};

  clear(0xFF000000);
  VkCommandBuffer cmd = commands();
  VkDeviceSize blockAt = 0, verticesAt = 0, indicesAt = 0;
  void* at = nullptr;
  ASSERT_TRUE(allocateInRing(ring_, block.size(), &blockAt, &at));
  std::memcpy(at, block.data(), block.size());
  ASSERT_TRUE(allocateInRing(ring_, sizeof vertices, &verticesAt, &at));
  std::memcpy(at, vertices, sizeof vertices);
  ASSERT_TRUE(allocateInRing(ring_, sizeof indices, &indicesAt, &at));
  std::memcpy(at, indices, sizeof indices);

  PipelineKey state = key();
  state.program = static_cast<std::uint32_t>(id);
  state.vertexLayout = addVertexLayout(pipelines_, staticLayout());
  state.primitive = D3DPT_TRIANGLELIST;
  state.cull = D3DCULL_CCW;  // the quad runs clockwise on screen
  VkPipeline pipeline = pipelineFor(context_, pipelines_, state, &error);
  ASSERT_TRUE(pipeline != VK_NULL_HANDLE) << error;
  VkDescriptorSet parameters =
      parameterSetFor(context_, pipelines_, ring_.buffer.buffer, block.size());
  ASSERT_TRUE(parameters != VK_NULL_HANDLE);

  auto& vk = context_.vk;
  vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  VkViewport viewport = flippedViewport(0, 0, 64, 64, 0, 1);
  VkRect2D scissor = {{0, 0}, {64, 64}};
  vk.vkCmdSetViewport(cmd, 0, 1, &viewport);
  vk.vkCmdSetScissor(cmd, 0, 1, &scissor);
  DevicePush constants = push();
  pushDeviceConstants(context_, pipelines_, cmd, constants);
  auto dynamicOffset = static_cast<std::uint32_t>(blockAt);
  VkDescriptorSet sets[2] = {parameters, textureSet_};
  vk.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelines_.layout, 0, 2, sets, 1,
                             &dynamicOffset);
  bindDefaultInput(context_, pipelines_, cmd);
  vk.vkCmdBindVertexBuffers(cmd, 0, 1, &ring_.buffer.buffer, &verticesAt);
  vk.vkCmdBindIndexBuffer(cmd, ring_.buffer.buffer, indicesAt, VK_INDEX_TYPE_UINT16);
  vk.vkCmdDrawIndexed(cmd, 6, 1, 0, 0, 0);

  Image image = readBack();
  const Rgba lit = {128, 128, 64, 255};  // colour (1, 0.5, 1) times Diffuse (0.5, 1, 0.25)
  expectPixel(image, 16, 5, lit, 1);
  expectPixel(image, 47, 60, lit, 1);
  expectPixel(image, 15, 30, {0, 0, 0, 255});
  expectPixel(image, 48, 30, {0, 0, 0, 255});
}

}  // namespace
}  // namespace tolvanne::test
