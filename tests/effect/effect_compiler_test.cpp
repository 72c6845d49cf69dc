/*
 * Runs the effect compiler tool on the effect source. Its output must equal, byte for byte, the
 * blob the program embeds. Then single text edits to the source must make it exit with 1, give a
 * reason, name the file and line when the edit's line is known, and write no output file. The
 * source tree comes from TOLVANNE_SOURCE_DIR, or the current directory when that is unset.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/effect/effect_files.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path effectSource() {
  const char* source = std::getenv("TOLVANNE_SOURCE_DIR");
  return fs::path(source ? source : ".") / "resources" / "scene_effect.tfx";
}

// The Vulkan device's shaders, which the effect's Vulkan programs include.
fs::path vulkanShaders() {
  const char* source = std::getenv("TOLVANNE_SOURCE_DIR");
  return fs::path(source ? source : ".") / "platform" / "d3d9" / "vk" / "shaders";
}

// The 1-based line of the first occurrence of `text`.
int lineOf(const std::string& source, const std::string& text) {
  // Not found gives 0; otherwise the line is 1 plus the number of newlines before the match.
  std::size_t at = source.find(text);
  return at == std::string::npos
             ? 0
             : 1 + static_cast<int>(std::count(source.begin(), source.begin() + at, '\n'));
}

class EffectCompiler : public testing::Test {
 protected:
  // Passes the Vulkan include folder, then the source, then the output. The tool runs in the
  // fixture's scratch directory with no extra environment.
  tolvanne::test::ProgramResult compile(const fs::path& source, const fs::path& output) {
    return tolvanne::test::runProgram(
        tolvanne::test::buildDir() / "tools" / "tolvanne-effect-compiler",
        {"--vulkan-include", vulkanShaders().string(), source.string(), output.string()}, {},
        scratch_.path());
  }
  tolvanne::test::TempDir scratch_;
};

TEST_F(EffectCompiler, TheSourceCompilesToTheBlobThatTheProgramCarries) {
  fs::path output = scratch_.path() / "effect.tfxb";
  auto run = compile(effectSource(), output);
  ASSERT_EQ(run.exitCode, 0) << run.standardError;
  std::string written = readFile(output);
  std::vector<std::uint8_t> embedded = tolvanne::test::embeddedEffectBlob();
  EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.end()), embedded);
}

TEST_F(EffectCompiler, AFaultySourceFailsWithWhereAndWhy) {
  const std::string good = readFile(effectSource());
  ASSERT_FALSE(good.empty());
  struct Case {
    const char* what;
    std::string from;
    std::string to;
    std::string reason;
    bool lineOfChange;  // the message names the changed line
  };
  const Case cases[] = {
      {"GLSL type error", "  return sum;", "  return sum.xy;", "cannot convert", true},
      {"chunk left out", "program Toon = Interface + StaticInput + Skinning + Lighting",
       "program Toon = Interface + StaticInput + Lighting", "program Toon does not compile", false},
      {"output the pixel stage reads differently", "out vec2 tv_OutTexCoord0;",
       "out vec3 tv_OutTexCoord0;", "does not compile", false},
      {"sampler state value", "MipFilter = NONE;", "MipFilter = SOMETIMES;",
       "'SOMETIMES' is not a value of MipFilter", true},
      {"unknown program", "VertexProgram = Lambert;", "VertexProgram = Lambertian;",
       "no program 'Lambertian'", true},
      {"missing semicolon", "parameter float4 Diffuse;", "parameter float4 Diffuse", "expected ';'",
       false},
      {"unknown type", "parameter float3 CameraPosition;", "parameter float2 CameraPosition;",
       "unknown parameter type 'float2'", true},
      {"too many uniforms", "BlendMatrix[75]", "BlendMatrix[90]", "uniform components", false},
      {"pass twice", "pass Lambert { VertexProgram = Lambert;",
       "pass Constant { VertexProgram = Lambert;", "pass 'Constant' is declared twice", true},
      {"unended GLSL", "technique MorphingEdgeShader {",
       "glsl Open \"\"\"\ntechnique MorphingEdgeShader {", "never ends", true},
  };
  for (const Case& c : cases) {
    // Only the first occurrence is replaced. The assert stops a stale pattern from quietly testing
    // the unchanged source.
    std::size_t at = good.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.what;
    std::string broken = good;
    broken.replace(at, c.from.size(), c.to);
    fs::path source = scratch_.path() / "broken.tfx";
    std::ofstream(source, std::ios::binary) << broken;
    fs::path output = scratch_.path() / "broken.tfxb";
    auto run = compile(source, output);
    EXPECT_EQ(run.exitCode, 1) << c.what;
    EXPECT_NE(run.standardError.find(c.reason), std::string::npos)
        << c.what << ": " << run.standardError;
    if (c.lineOfChange) {
      // Expects the "path:line:" form, where the line is that of the first occurrence of the
      // replacement text in the edited source.
      std::string where = source.string() + ":" + std::to_string(lineOf(broken, c.to)) + ":";
      EXPECT_NE(run.standardError.find(where), std::string::npos)
          << c.what << ": expected " << where << " in " << run.standardError;
    }
    // A failed compile must leave no output file behind.
    EXPECT_FALSE(fs::exists(output)) << c.what;
  }
}

}  // namespace
