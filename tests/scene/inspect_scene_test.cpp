// tolvanne-inspect scene: the JSON it prints for a file made with the writer, and its
// refusal of a file that is not a scene.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "scene/motion_evaluation.h"
#include "tests/io/io_test_files.h"
#include "tests/scene/scene_test_files.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace tolvanne::test {
namespace {

// The offscreen video driver lets the tool run without a display.
const std::map<std::string, std::string> kEnvironment = {{"SDL_VIDEODRIVER", "offscreen"}};

std::filesystem::path inspector() { return buildDir() / "tools" / "tolvanne-inspect"; }

// Two motions: motion 0 has pivot (0, 0, 1) and one ramp channel that reaches 5 at 500 ms and 10
// by the end of the timeline, and motion 1 has motion 0 as its parent. There is one camera that
// follows motion 1, one light, and a one-mesh layer whose index list 0,1,2 makes one triangle.
std::vector<std::uint8_t> sampleScene() {
  SceneWriter w = beginScene();
  writeValue(&w, kTagMotn, 2);
  beginChunk(&w, kTagMoti);
  writeFloats(&w, kTagPivt, {0, 0, 1});
  writeEnvelope(&w, kTagTrsy,
                {EnvelopeKey{0, 0, kShapeLinear, {}}, EnvelopeKey{10, 1000, kShapeLinear, {}}},
                kBehaviorConstant, kBehaviorConstant);
  endChunk(&w);
  beginChunk(&w, kTagMoti);
  writeIndex(&w, kTagParn, 0);
  endChunk(&w);
  writeValue(&w, kTagCamn, 1);
  beginChunk(&w, kTagCam);
  writeFloatValue(&w, kTagFovy, 0.5f);
  writeValue(&w, kTagMtno, 1);
  endChunk(&w);
  writeValue(&w, kTagLitn, 1);
  writeLight(&w);
  writeOneMeshLayer(&w, 3, {0, 1, 2});
  return finishScene(&w);
}

TEST(InspectScene, PrintsTheRecordsAndOneEvaluationPerTime) {
  TempDir dir;
  writeBytes(dir.path() / "s.lmf", sampleScene());
  // Each --at adds one evaluation; 40000 lies past the timeline's end.
  const ProgramResult run = runProgram(
      inspector(), {"scene", (dir.path() / "s.lmf").string(), "--at", "500", "--at", "40000"},
      kEnvironment, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.standardError;
  const nlohmann::json out = nlohmann::json::parse(run.standardOutput);
  EXPECT_EQ(out["cameraCount"], 1);
  EXPECT_EQ(out["cameras"][0]["fieldOfView"], 0.5);
  EXPECT_EQ(out["cameras"][0]["motionIndex"], 1);
  EXPECT_EQ(out["lightCount"], 1);
  EXPECT_EQ(out["layerCount"], 1);
  EXPECT_EQ(out["layers"][0]["motionIndex"], 0xFFFF);
  EXPECT_EQ(out["layers"][0]["meshes"][0]["triangleCount"], 1);
  EXPECT_EQ(out["layers"][0]["links"].size(), 0u);
  EXPECT_EQ(out["motionCount"], 2);
  EXPECT_EQ(out["motions"][1]["parentIndex"], 0);
  EXPECT_EQ(out["motions"][0]["pivot"], nlohmann::json({0, 0, 1}));
  EXPECT_EQ(out["motions"][0]["inverseRestMatrix"].size(), 16u);
  // Nine envelopes are reported even though only one channel was written; index 1 is that channel,
  // with its two keys.
  EXPECT_EQ(out["motions"][0]["envelopes"].size(), 9u);
  EXPECT_EQ(out["motions"][0]["envelopes"][1]["keyCount"], 2);
  EXPECT_EQ(out["surfaceCount"], 1);
  // Without a texture the edge fields are null rather than 0.
  EXPECT_TRUE(out["surfaces"][0]["textureEdge"].is_null());
  EXPECT_TRUE(out["surfaces"][0]["toonEdge"].is_null());

  ASSERT_EQ(out["evaluations"].size(), 2u);
  const nlohmann::json& first = out["evaluations"][0];
  EXPECT_EQ(first["time"], 500);
  // 0 means the time was inside the timeline; 2 below is the result past its end, where the ramp
  // has reached 10.
  EXPECT_EQ(first["result"], 0);
  // Motion 1 follows motion 0: translated by (0, 5, 0) at 500 ms, less the pivot.
  const nlohmann::json& world = first["motions"][1]["worldMatrix"];
  ASSERT_EQ(world.size(), 16u);
  // Index 13 holds the translation's y and index 14 its z; the -1 is the pivot (0, 0, 1) undone.
  EXPECT_NEAR(world[13].get<double>(), 5.0, 1e-4);
  EXPECT_NEAR(world[14].get<double>(), -1.0, 1e-4);
  EXPECT_EQ(out["evaluations"][1]["result"], 2);
  EXPECT_NEAR(out["evaluations"][1]["motions"][0]["localMatrix"][13].get<double>(), 10.0, 1e-4);
}

TEST(InspectScene, ReportsTextureEdges) {
  SceneWriter w = beginScene();
  writeValue(&w, kTagSrfn, 1);
  beginChunk(&w, kTagSurf);
  writeTexture(&w, kTagTex, 300, 20, std::vector<std::uint8_t>(300 * 20 * 4));
  endChunk(&w);
  TempDir dir;
  writeBytes(dir.path() / "t.lmf", finishScene(&w));
  const ProgramResult run =
      runProgram(inspector(), {"scene", (dir.path() / "t.lmf").string()}, kEnvironment, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.standardError;
  const nlohmann::json out = nlohmann::json::parse(run.standardOutput);
  EXPECT_EQ(out["surfaces"][0]["textureWidth"], 300);
  EXPECT_EQ(out["surfaces"][0]["textureHeight"], 20);
  // A 300 by 20 texture is reported with an edge of 512. No --at was given, so there are no
  // evaluations.
  EXPECT_EQ(out["surfaces"][0]["textureEdge"], 512);
  EXPECT_EQ(out["evaluations"].size(), 0u);
}

// A file that starts as RIFF and a missing file must both give exit code 1 and an empty standard
// output.
TEST(InspectScene, AFileThatIsNotASceneGivesOneLineAndExitOne) {
  TempDir dir;
  writeBytes(dir.path() / "x.lmf", {'R', 'I', 'F', 'F', 1, 2, 3, 4});
  for (const char* name : {"x.lmf", "missing.lmf"}) {
    const ProgramResult run =
        runProgram(inspector(), {"scene", (dir.path() / name).string()}, kEnvironment, dir.path());
    EXPECT_EQ(run.exitCode, 1) << name;
    EXPECT_EQ(run.standardOutput, "") << name;
    // One line of the program's own (a sanitizer's report may follow it).
    const std::string firstLine = run.standardError.substr(0, run.standardError.find('\n'));
    // rfind with position 0 checks that the first line starts with the program's prefix.
    EXPECT_EQ(firstLine.rfind("tolvanne-inspect: ", 0), 0u) << run.standardError;
    EXPECT_NE(firstLine.find(name), std::string::npos) << run.standardError;
    // No later line may carry the prefix, so the program itself writes exactly one line.
    EXPECT_EQ(run.standardError.find("tolvanne-inspect", firstLine.size()), std::string::npos)
        << run.standardError;
  }
}

}  // namespace
}  // namespace tolvanne::test
