/*
 * Tests the reader and writer of effect blobs: a 16-byte header of the mark "TVFX", a version, the
 * payload size and an FNV-1a checksum of the payload, all little-endian, followed by the payload.
 * The embedded blob is checked for its parameters, techniques, passes and sampler bindings, then
 * cut and damaged byte by byte. Descriptions that frame correctly but do not hold together are
 * built with writeEffectBlob and must be refused by the reader. sealed() rebuilds a matching
 * header over any payload, so a test can get past the header checks and reach the payload walk
 * itself. The last tests cover round trips and the SPIR-V list that makes version 2.
 */
#include "platform/d3dx9/effect_blob.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/effect/effect_files.h"

namespace {

using tolvanne::d3dx9::EffectDesc;
using tolvanne::d3dx9::EffectParameterType;
using tolvanne::d3dx9::kEffectBlobHeaderSize;
using tolvanne::d3dx9::readEffectBlob;
using tolvanne::d3dx9::writeEffectBlob;

// 32-bit FNV-1a with its standard offset basis and prime: each byte is XORed in, then the hash is
// multiplied, wrapping mod 2^32. An empty input gives the basis unchanged.
std::uint32_t fnv1a(const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

// A blob of the given payload bytes under a header that matches them.
std::vector<std::uint8_t> sealed(std::vector<std::uint8_t> payload, std::uint32_t version = 2) {
  // The header must be laid out exactly as the reader expects: mark, version, payload size,
  // checksum, each value four bytes.
  std::vector<std::uint8_t> blob = {'T', 'V', 'F', 'X'};
  auto put = [&](std::uint32_t value) {
    // Low byte first: version 2 becomes 02 00 00 00.
    for (int i = 0; i < 4; ++i) blob.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  put(version);
  put(static_cast<std::uint32_t>(payload.size()));
  // The checksum covers only the payload, so a correct header can be made for any payload.
  put(fnv1a(payload.data(), payload.size()));
  blob.insert(blob.end(), payload.begin(), payload.end());
  return blob;
}

// Parameter order is checked, so index 10 is BlendMatrix: a float4x3 array of 75 elements.
TEST(EffectBlob, TheEmbeddedEffectHasTheSystemsTechniquesPassesAndParameters) {
  std::vector<std::uint8_t> blob = tolvanne::test::embeddedEffectBlob();
  ASSERT_FALSE(blob.empty());
  EffectDesc effect;
  std::string error;
  ASSERT_TRUE(readEffectBlob(blob.data(), blob.size(), &effect, &error)) << error;

  const char* parameters[] = {"WorldViewProjectionMat",
                              "Diffuse",
                              "SurfaceParam",
                              "CameraPosition",
                              "AmbientLightColor",
                              "Light1Direction",
                              "Light1Color",
                              "Light2Direction",
                              "Light2Color",
                              "MorphingWeight",
                              "BlendMatrix",
                              "Texture",
                              "ToonTexture"};
  ASSERT_EQ(effect.parameters.size(), std::size(parameters));
  for (std::size_t i = 0; i < effect.parameters.size(); ++i) {
    EXPECT_EQ(effect.parameters[i].name, parameters[i]);
    // An empty defaults list means the embedded effect gives every parameter zero values.
    EXPECT_TRUE(effect.parameters[i].defaults.empty()) << "numeric defaults are zero";
  }
  EXPECT_EQ(effect.parameters[10].type, EffectParameterType::kFloat4x3);
  EXPECT_EQ(effect.parameters[10].elementCount, 75u);

  struct Expected {
    const char* technique;
    std::vector<std::string> passes;
  };
  const std::vector<std::string> shading = {"Constant", "Lambert", "Phong", "Blinn", "Toon"};
  const Expected techniques[] = {{"ShaderTechnique", shading},
                                 {"MorphingShaderTechnique", shading},
                                 {"EdgeShader", {"RearStretchEdge"}},
                                 {"MorphingEdgeShader", {"RearStretchEdge"}}};
  ASSERT_EQ(effect.techniques.size(), 4u);
  for (std::size_t t = 0; t < 4; ++t) {
    EXPECT_EQ(effect.techniques[t].name, techniques[t].technique);
    ASSERT_EQ(effect.techniques[t].passes.size(), techniques[t].passes.size());
    for (std::size_t p = 0; p < techniques[t].passes.size(); ++p) {
      const auto& pass = effect.techniques[t].passes[p];
      EXPECT_EQ(pass.name, techniques[t].passes[p]);
      // Toon reads its ramp through stage 0 and the colour texture through stage 1.
      std::vector<std::string> samplers;
      for (const auto& binding : pass.samplers) {
        // binding.sampler indexes effect.samplers; each binding is printed as "stage:name" so the
        // whole list compares at once.
        samplers.push_back(std::to_string(binding.stage) + ":" +
                           effect.samplers[binding.sampler].name);
      }
      std::vector<std::string> expected;
      // Techniques 0 and 1 run the five shading passes, where pass 4 is Toon. The two edge
      // techniques expect no sampler bindings at all.
      if (t < 2) expected = {"0:WrapSampler"};
      if (t < 2 && p == 4) expected = {"0:ToonSampler", "1:WrapSampler"};
      EXPECT_EQ(samplers, expected) << effect.techniques[t].name << " pass " << p;
    }
  }
}

TEST(EffectBlob, EveryTruncationIsRefusedWithAReason) {
  std::vector<std::uint8_t> blob = tolvanne::test::embeddedEffectBlob();
  ASSERT_GT(blob.size(), kEffectBlobHeaderSize);
  std::vector<std::uint8_t> payload(blob.begin() + kEffectBlobHeaderSize, blob.end());
  // Each cut keeps a header that matches, so that the reader's walk meets the end: every
  // size through the parameters and samplers, then a spread over the programs' text.
  for (std::size_t size = 0; size < payload.size(); size += size < 1024 ? 1 : 61) {
    // The payload is cut to its first size bytes under a fresh header. Sizes step by 1 below 1024
    // and by 61 after that, and size 0 is included.
    std::vector<std::uint8_t> cut = sealed({payload.begin(), payload.begin() + size});
    EffectDesc effect;
    std::string error;
    EXPECT_FALSE(readEffectBlob(cut.data(), cut.size(), &effect, &error)) << "size " << size;
    EXPECT_FALSE(error.empty());
  }
  // Here the real header is kept and the blob itself is cut, through the header and 8 bytes past
  // it, so the framing checks must refuse each size.
  for (std::size_t size = 0; size < kEffectBlobHeaderSize + 8; ++size) {
    EffectDesc effect;
    std::string error;
    EXPECT_FALSE(readEffectBlob(blob.data(), size, &effect, &error)) << "size " << size;
  }
}

TEST(EffectBlob, DamagedBytesAreRefused) {
  const std::vector<std::uint8_t> blob = tolvanne::test::embeddedEffectBlob();
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint8_t value;
    const char* reason;
  };
  // Each case XORs one byte. The version byte 2 XOR 7 gives 5, and XOR 2 gives 0. Size XOR 1 makes
  // the stated size differ from the real one by one byte. The last two cases change payload bytes
  // under an unchanged checksum.
  const Case cases[] = {
      {"mark", 0, 'X', "TVFX"},
      {"version", 4, 7, "version"},
      {"version 0", 4, 2, "version"},
      {"size", 8, 1, "header says"},
      {"payload", kEffectBlobHeaderSize + 40, 0x5A, "checksum"},
      {"last byte", blob.size() - 1, 0xFF, "checksum"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> damaged = blob;
    damaged[c.offset] ^= c.value;
    EffectDesc effect;
    std::string error;
    EXPECT_FALSE(readEffectBlob(damaged.data(), damaged.size(), &effect, &error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
}

// writeEffectBlob frames these damaged descriptions without complaint, so each refusal must come
// from the reader's checks on the content.
TEST(EffectBlob, WellFramedButInconsistentEffectsAreRefused) {
  const EffectDesc good = tolvanne::test::embeddedEffect();
  ASSERT_FALSE(good.techniques.empty());
  struct Case {
    const char* what;
    void (*damage)(EffectDesc*);
    const char* reason;
  };
  const Case cases[] = {
      {"pass program", [](EffectDesc* e) { e->techniques[0].passes[1].program = 99; },
       "names no program"},
      {"sampler index", [](EffectDesc* e) { e->techniques[0].passes[0].samplers[0].sampler = 9; },
       "binds no sampler"},
      {"stage", [](EffectDesc* e) { e->techniques[0].passes[0].samplers[0].stage = 16; },
       "past 15"},
      {"sampler texture", [](EffectDesc* e) { e->samplers[0].textureParameter = 0; },
       "texture parameter"},
      {"sampler state",
       [](EffectDesc* e) {
         // State id 99, value 1: a state the reader does not offer for samplers.
         e->samplers[0].states[0] = {99, 1};
       },
       "not offered"},
      {"type", [](EffectDesc* e) { e->parameters[1].type = static_cast<EffectParameterType>(9); },
       "unknown type"},
      {"defaults",
       [](EffectDesc* e) {
         // Two default values for parameter 1, Diffuse, a float4.
         e->parameters[1].defaults = {1, 2};
       },
       "default values"},
      {"name", [](EffectDesc* e) { e->parameters[2].name = "tv_Viewport"; }, "identifier"},
      {"twice", [](EffectDesc* e) { e->parameters[2].name = e->parameters[1].name; }, "twice"},
      {"no technique", [](EffectDesc* e) { e->techniques.clear(); }, "no technique"},
      {"no pass", [](EffectDesc* e) { e->techniques[2].passes.clear(); }, "no pass"},
  };
  // Each case copies the good description, so the damage never accumulates from one case to the
  // next.
  for (const Case& c : cases) {
    EffectDesc damaged = good;
    c.damage(&damaged);
    std::vector<std::uint8_t> blob = writeEffectBlob(damaged);
    EffectDesc effect;
    std::string error;
    EXPECT_FALSE(readEffectBlob(blob.data(), blob.size(), &effect, &error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
}

// Writing what was read must give identical bytes, which covers every field the writer emits.
// Non-zero defaults are set to show they survive too.
TEST(EffectBlob, AWrittenEffectReadsBackUnchanged) {
  EffectDesc effect = tolvanne::test::embeddedEffect();
  effect.parameters[1].defaults = {0.25f, 0.5f, 0.75f, 1.0f};
  std::vector<std::uint8_t> blob = writeEffectBlob(effect);
  EffectDesc back;
  std::string error;
  ASSERT_TRUE(readEffectBlob(blob.data(), blob.size(), &back, &error)) << error;
  EXPECT_EQ(writeEffectBlob(back), blob);
  EXPECT_EQ(back.parameters[1].defaults, effect.parameters[1].defaults);
  EXPECT_EQ(back.programs[3].source, effect.programs[3].source);
}

TEST(EffectBlob, ProgramsCarryTheirSpirvAndEffectsWithoutItStayVersionOne) {
  EffectDesc effect = tolvanne::test::embeddedEffect();
  ASSERT_FALSE(effect.programs.empty());
  for (const auto& program : effect.programs) {
    EXPECT_FALSE(program.spirv.empty()) << program.name;
  }
  std::vector<std::uint8_t> blob = writeEffectBlob(effect);
  // Byte 4 is the low byte of the version: 2 when programs carry SPIR-V.
  EXPECT_EQ(blob[4], 2);
  EffectDesc back;
  std::string error;
  ASSERT_TRUE(readEffectBlob(blob.data(), blob.size(), &back, &error)) << error;
  EXPECT_EQ(back.programs[4].spirv, effect.programs[4].spirv);

  // Without SPIR-V the blob is the version 1 it always was, and still read.
  EffectDesc glOnly = effect;
  for (auto& program : glOnly.programs) program.spirv.clear();
  std::vector<std::uint8_t> old = writeEffectBlob(glOnly);
  EXPECT_EQ(old[4], 1);
  EXPECT_LT(old.size(), blob.size());
  ASSERT_TRUE(readEffectBlob(old.data(), old.size(), &back, &error)) << error;
  EXPECT_TRUE(back.programs[0].spirv.empty());
  EXPECT_EQ(back.programs[0].source, effect.programs[0].source);
  // A version 1 header over a payload with SPIR-V: the reader stops at the techniques.
  std::vector<std::uint8_t> payload(blob.begin() + kEffectBlobHeaderSize, blob.end());
  // The version 1 reader expects nothing after the techniques, so it meets the SPIR-V list as
  // extra bytes.
  std::vector<std::uint8_t> misread = sealed(payload, 1);
  EXPECT_FALSE(readEffectBlob(misread.data(), misread.size(), &back, &error));
  EXPECT_NE(error.find("after its last"), std::string::npos) << error;
}

// The SPIR-V list must be all or nothing across programs, and each module must begin with the
// SPIR-V magic number; 0x12345678 replaces that first word.
TEST(EffectBlob, SpirvThatDoesNotFitItsProgramsIsRefused) {
  const EffectDesc good = tolvanne::test::embeddedEffect();
  struct Case {
    const char* what;
    void (*damage)(EffectDesc*);
    const char* reason;
  };
  const Case cases[] = {
      {"one program without", [](EffectDesc* e) { e->programs[2].spirv.clear(); }, "others"},
      {"no mark", [](EffectDesc* e) { e->programs[1].spirv[0] = 0x12345678; }, "SPIR-V mark"},
  };
  for (const Case& c : cases) {
    EffectDesc damaged = good;
    c.damage(&damaged);
    std::vector<std::uint8_t> blob = writeEffectBlob(damaged);
    EffectDesc effect;
    std::string error;
    EXPECT_FALSE(readEffectBlob(blob.data(), blob.size(), &effect, &error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
  // A SPIR-V list of another length than the program list.
  std::vector<std::uint8_t> blob = writeEffectBlob(good);
  std::vector<std::uint8_t> payload(blob.begin() + kEffectBlobHeaderSize, blob.end());
  // The SPIR-V list ends the payload: a 4-byte count, then for each program a 4-byte length and 4
  // bytes per word. Walking back from the end finds the count. Two programs of 10 and 20 words put
  // it 44 + 84 + 4 = 132 bytes before the end.
  std::size_t listAt = payload.size();
  for (auto it = good.programs.rbegin(); it != good.programs.rend(); ++it) {
    listAt -= 4 + 4 * it->spirv.size();
  }
  listAt -= 4;
  // Only the count's low byte is read and rewritten, which holds while there are fewer than 256
  // programs.
  ASSERT_EQ(payload[listAt], good.programs.size());
  payload[listAt] = static_cast<std::uint8_t>(good.programs.size() - 1);
  // sealed gives the edited payload a matching header, so the refusal must come from the list's
  // length not matching the programs.
  std::vector<std::uint8_t> shortList = sealed(payload);
  EffectDesc effect;
  std::string error;
  EXPECT_FALSE(readEffectBlob(shortList.data(), shortList.size(), &effect, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
