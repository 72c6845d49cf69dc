// Files that break the format's rules: each is refused with its own fault, nothing is
// written outside what the reader created, and the scene can be released afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

#include "tests/scene/scene_test_files.h"
#include "tests/support/headless_device.h"

namespace tolvanne::test {
namespace {

// Each case has a name, the fault the reader must report, and a function that writes the chunks
// between the header and finishScene.
struct RefusalCase {
  const char* name;
  SceneFault fault;
  std::function<void(SceneWriter*)> write;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class SceneRefusal : public HeadlessDeviceTest, public testing::WithParamInterface<RefusalCase> {};

// Each case must fail with -1, report its own fault and a non-empty message, and then be released
// twice.
TEST_P(SceneRefusal, IsRefusedWithItsFault) {
  const RefusalCase& c = GetParam();
  SceneWriter w = beginScene();
  c.write(&w);
  SceneData scene;
  SceneReadStatus status;
  EXPECT_EQ(loadBytes(device(), finishScene(&w), &scene, &status), -1);
  EXPECT_EQ(status.fault, c.fault) << status.message;
  EXPECT_NE(status.message[0], 0);
  // Releasing twice shows that a partly built scene can be torn down, and that a second release of
  // the emptied scene is harmless.
  releaseScene(&scene);
  releaseScene(&scene);
}

void camera(SceneWriter* w) {
  // An empty CAM chunk: the camera keeps its default motion index of 0.
  beginChunk(w, kTagCam);
  endChunk(w);
}

void motion(SceneWriter* w, std::uint16_t parent) {
  beginChunk(w, kTagMoti);
  writeIndex(w, kTagParn, parent);
  endChunk(w);
}

// One surface and a layer whose mesh chunks are written by `mesh`.
void meshCase(SceneWriter* w, const std::function<void(SceneWriter*)>& mesh) {
  // SRFN is 1 but no SURF chunk follows, so the mesh's default surface index 0 is in range and
  // only the fault under test can occur.
  writeValue(w, kTagSrfn, 1);
  writeValue(w, kTagLyrn, 1);
  beginChunk(w, kTagLyer);
  writeValue(w, kTagMesn, 1);
  beginChunk(w, kTagMesh);
  mesh(w);
  endChunk(w);
  endChunk(w);
}

// One surface whose texture container holds what `texture` writes.
void textureCase(SceneWriter* w, const std::function<void(SceneWriter*)>& texture) {
  writeValue(w, kTagSrfn, 1);
  beginChunk(w, kTagSurf);
  beginChunk(w, kTagTex);
  texture(w);
  endChunk(w);
  endChunk(w);
}

void textureSize(SceneWriter* w, std::int32_t width, std::int32_t height) {
  // SIZE is a fixed 8-byte chunk holding the width and then the height as int32 values.
  writeChunkHeader(w, kTagSize, 8);
  writeI32(w, width);
  writeI32(w, height);
}

std::vector<RefusalCase> cases() {
  using F = SceneFault;
  return {
      {"RecordBeforeItsCount", F::kMissingCount, [](SceneWriter* w) { camera(w); }},
      {"LightBeforeItsCount", F::kMissingCount, [](SceneWriter* w) { writeLight(w); }},
      {"MoreRecordsThanTheCount", F::kTooManyRecords,
       [](SceneWriter* w) {
         // With one motion, the first camera is valid, which leaves the second camera as the only
         // fault.
         writeValue(w, kTagMotn, 1);
         writeValue(w, kTagCamn, 1);
         camera(w);
         camera(w);
       }},
      {"MoreLightsThanTheCount", F::kTooManyRecords,
       [](SceneWriter* w) {
         writeValue(w, kTagLitn, 1);
         writeLight(w);
         writeLight(w);
       }},
      {"ASecondCount", F::kDuplicateCount,
       [](SceneWriter* w) {
         writeValue(w, kTagSrfn, 1);
         writeValue(w, kTagSrfn, 2);
       }},
      {"ASecondMeshCountInALayer", F::kDuplicateCount,
       [](SceneWriter* w) {
         writeValue(w, kTagLyrn, 1);
         beginChunk(w, kTagLyer);
         writeValue(w, kTagMesn, 1);
         writeValue(w, kTagMesn, 1);
         endChunk(w);
       }},
      {"AMeshBeforeTheMeshCount", F::kMissingCount,
       [](SceneWriter* w) {
         writeValue(w, kTagLyrn, 1);
         beginChunk(w, kTagLyer);
         beginChunk(w, kTagMesh);
         endChunk(w);
         endChunk(w);
       }},
      {"AFixedChunkOfAnotherSize", F::kBadChunkSize,
       [](SceneWriter* w) {
         writeValue(w, kTagMotn, 1);
         beginChunk(w, kTagMoti);
         // PIVT takes exactly three floats. Two floats make 8 bytes instead of 12.
         writeFloats(w, kTagPivt, {1, 2});
         endChunk(w);
       }},
      {"ATwoByteValueOfFourBytes", F::kBadChunkSize,
       [](SceneWriter* w) {
         writeValue(w, kTagLyrn, 1);
         beginChunk(w, kTagLyer);
         // LMNO takes only 2-byte values. 0xFFFF would fit, but a 4-byte chunk is refused, unlike
         // the count values that accept 2 or 4 bytes.
         writeValue(w, kTagLmno, 0xFFFF, 4);
         endChunk(w);
       }},
      {"AValueOfEightBytes", F::kBadChunkSize,
       [](SceneWriter* w) { writeValue(w, kTagCamn, 1, 8); }},
      {"ANegativeSize", F::kBadChunkSize,
       [](SceneWriter* w) { writeChunkHeader(w, sceneTag("ZZZZ"), -16); }},
      {"ANegativeContainerSize", F::kBadChunkSize,
       [](SceneWriter* w) {
         writeValue(w, kTagMotn, 1);
         // The MOTI container announces -8 bytes.
         writeChunkHeader(w, kTagMoti, -8);
       }},
      {"VerticesBeforeTheirCount", F::kMissingCount,
       [](SceneWriter* w) {
         // The pairs used here, 1 vertex with 80 bytes and 2 with 160, take 80 bytes per vertex.
         // With no VTXN in front, the VTEX chunk lacks its count.
         meshCase(w, [](SceneWriter* m) { writeRaw(m, kTagVtex, vertices(1).data(), 80); });
       }},
      {"MoreVerticesThanTheBuffer", F::kBadChunkSize,
       [](SceneWriter* w) {
         meshCase(w, [](SceneWriter* m) {
           writeValue(m, kTagVtxn, 1);
           // VTXN 1 calls for 80 bytes, so 160 is refused. The next case is the reverse: VTXN 2
           // calls for 160 and gets 80.
           writeRaw(m, kTagVtex, vertices(2).data(), 160);
         });
       }},
      {"FewerVerticesThanTheBuffer", F::kBadChunkSize,
       [](SceneWriter* w) {
         meshCase(w, [](SceneWriter* m) {
           writeValue(m, kTagVtxn, 2);
           writeRaw(m, kTagVtex, vertices(1).data(), 80);
         });
       }},
      {"MoreIndicesThanTheBuffer", F::kBadChunkSize,
       [](SceneWriter* w) {
         meshCase(w, [](SceneWriter* m) {
           writeValue(m, kTagVtxn, 3);
           writeValue(m, kTagPoln, 1);
           // POLN 1 calls for 3 indices, which is 6 bytes. These 12 bytes are refused.
           const std::uint16_t indices[6] = {0, 1, 2, 0, 1, 2};
           writeRaw(m, kTagPoly, indices, sizeof indices);
         });
       }},
      {"ASecondVertexBuffer", F::kDuplicateCount,
       [](SceneWriter* w) {
         meshCase(w, [](SceneWriter* m) {
           writeValue(m, kTagVtxn, 3);
           writeValue(m, kTagVtxn, 3);
         });
       }},
      {"AVertexIndexPastTheVertices", F::kIndexOutOfRange,
       [](SceneWriter* w) {
         // With 3 vertices, valid indices are 0 to 2, and index 3 falls outside.
         writeOneMeshLayer(w, 3, {0, 1, 3});
       }},
      {"TrianglesWithoutVertices", F::kIndexOutOfRange,
       [](SceneWriter* w) {
         meshCase(w, [](SceneWriter* m) {
           // Without VTXN the vertex count is 0, so even index 0 is out of range.
           writeValue(m, kTagPoln, 1);
           const std::uint16_t indices[3] = {0, 0, 0};
           writeRaw(m, kTagPoly, indices, sizeof indices);
         });
       }},
      // The device refuses a buffer of no bytes, as the platform's does.
      {"AnEmptyVertexBuffer", F::kDeviceFailure,
       [](SceneWriter* w) { meshCase(w, [](SceneWriter* m) { writeValue(m, kTagVtxn, 0); }); }},
      {"TrianglesWithoutIndices", F::kMissingIndices,
       [](SceneWriter* w) {
         meshCase(w, [](SceneWriter* m) {
           // POLN announces a triangle, but no POLY chunk supplies its indices.
           writeValue(m, kTagVtxn, 3);
           writeValue(m, kTagPoln, 1);
         });
       }},
      {"KeysOfAnotherSize", F::kBadChunkSize,
       [](SceneWriter* w) {
         writeValue(w, kTagMotn, 1);
         beginChunk(w, kTagMoti);
         beginChunk(w, kTagTrsx);
         writeValue(w, kTagKeyn, 2);
         // KEYN announces 2 keys, but 3 keys' worth of bytes follow.
         const EnvelopeKey keys[3] = {};
         writeKeys(w, keys, 3);
         endChunk(w);
         endChunk(w);
       }},
      {"KeysBeforeTheirCount", F::kBadChunkSize,
       [](SceneWriter* w) {
         writeValue(w, kTagMotn, 1);
         beginChunk(w, kTagMoti);
         beginChunk(w, kTagTrsx);
         // Before KEYN the key count is 0, so any key data has the wrong size. That gives
         // kBadChunkSize rather than a missing count.
         const EnvelopeKey keys[1] = {};
         writeKeys(w, keys, 1);
         endChunk(w);
         endChunk(w);
       }},
      {"ATextureOfZeroWidth", F::kBadTextureSize,
       [](SceneWriter* w) { textureCase(w, [](SceneWriter* t) { textureSize(t, 0, 4); }); }},
      {"ATextureOfNegativeHeight", F::kBadTextureSize,
       [](SceneWriter* w) { textureCase(w, [](SceneWriter* t) { textureSize(t, 4, -4); }); }},
      {"ATextureTooLarge", F::kBadTextureSize,
       [](SceneWriter* w) {
         textureCase(w, [](SceneWriter* t) { textureSize(t, kMaxTextureEdge + 1, 1); });
       }},
      {"TexelsBeforeTheSize", F::kMissingCount,
       [](SceneWriter* w) {
         textureCase(w, [](SceneWriter* t) { writeRaw(t, kTagTex, "abcd", 4); });
       }},
      {"TexelsOfAnotherSize", F::kBadChunkSize,
       [](SceneWriter* w) {
         textureCase(w, [](SceneWriter* t) {
           // A 2x2 image needs 2 * 2 * 4 = 16 bytes of texels, but only 4 follow.
           textureSize(t, 2, 2);
           writeRaw(t, kTagTex, "abcd", 4);
         });
       }},
      {"ASecondTextureSize", F::kDuplicateCount,
       [](SceneWriter* w) {
         textureCase(w, [](SceneWriter* t) {
           textureSize(t, 2, 2);
           textureSize(t, 2, 2);
         });
       }},
      {"TruncatedInsideAChunk", F::kTruncated,
       [](SceneWriter* w) {
         // The header promises 4 bytes, but only 2 follow before the end of the file.
         writeChunkHeader(w, kTagCamn, 4);
         writeU16(w, 1);
       }},
      {"TruncatedInsideAHeader", F::kTruncated,
       [](SceneWriter* w) {
         writeValue(w, kTagCamn, 0);
         // CAMN is complete, but the 2 bytes after it are too few for another chunk header.
         writeU16(w, 1);
       }},
      {"TruncatedInsideAnUnknownChunk", F::kTruncated,
       [](SceneWriter* w) {
         // The unknown chunk claims 100 bytes, but only 4 follow. Skipping it must report the
         // early end of the file.
         writeChunkHeader(w, sceneTag("ZZZZ"), 100);
         writeU32(w, 0);
       }},
      {"CameraWithoutItsMotion", F::kIndexOutOfRange,
       [](SceneWriter* w) {
         // With no MOTN, the motion count is 0, so the camera's default motion index 0 is out of
         // range. A layer is treated differently (see
         // ALayerFollowsMotionZeroInASceneWithoutMotions).
         writeValue(w, kTagCamn, 1);
         camera(w);
       }},
      {"LayerMotionPastTheMotions", F::kIndexOutOfRange,
       [](SceneWriter* w) {
         writeValue(w, kTagMotn, 2);
         writeValue(w, kTagLyrn, 1);
         beginChunk(w, kTagLyer);
         // There are 2 motions, so valid indices are 0 and 1, and 2 is past the end.
         writeValue(w, kTagLmno, 2, 2);
         endChunk(w);
       }},
      {"LinkMotionPastTheMotions", F::kIndexOutOfRange,
       [](SceneWriter* w) {
         writeValue(w, kTagMotn, 1);
         writeValue(w, kTagLyrn, 1);
         beginChunk(w, kTagLyer);
         writeValue(w, kTagMotn, 1);
         beginChunk(w, kTagMtno);
         // Inside the MTNO link chunk, a 2-byte MTNO value gives the link's motion index of 1,
         // while the scene holds only one motion.
         writeValue(w, kTagMtno, 1, 2);
         endChunk(w);
         endChunk(w);
       }},
      {"MeshSurfacePastTheSurfaces", F::kIndexOutOfRange,
       [](SceneWriter* w) {
         // Without SRFN the surface count is 0, so the mesh's default surface index 0 is out of
         // range.
         writeValue(w, kTagLyrn, 1);
         beginChunk(w, kTagLyer);
         writeValue(w, kTagMesn, 1);
         beginChunk(w, kTagMesh);
         endChunk(w);
         endChunk(w);
       }},
      {"ParentPastTheMotions", F::kIndexOutOfRange,
       [](SceneWriter* w) {
         writeValue(w, kTagMotn, 2);
         // Motion 1 names parent 2, but only indices 0 and 1 exist.
         motion(w, kNoIndex);
         motion(w, 2);
       }},
      {"AParentCycle", F::kParentCycle,
       [](SceneWriter* w) {
         // Motion 0 is a root. Motions 1, 2 and 3 name 3, 1 and 2 as parents, which closes the
         // loop 1 -> 3 -> 2 -> 1.
         writeValue(w, kTagMotn, 4);
         motion(w, kNoIndex);
         motion(w, 3);
         motion(w, 1);
         motion(w, 2);
       }},
      {"AMotionItsOwnParent", F::kParentCycle,
       [](SceneWriter* w) {
         writeValue(w, kTagMotn, 1);
         motion(w, 0);
       }},
      {"AMorphTargetWithFewerMeshes", F::kIndexOutOfRange,
       [](SceneWriter* w) {
         writeValue(w, kTagSrfn, 1);
         // Layers 0 up to kMorphTargetLayer are written. The base layer gets 2 meshes and every
         // other layer 1, so the target layer has fewer meshes than its base.
         writeValue(w, kTagLyrn, kMorphTargetLayer + 1);
         for (int l = 0; l <= kMorphTargetLayer; ++l) {
           beginChunk(w, kTagLyer);
           writeValue(w, kTagMesn, l == kMorphBaseLayer ? 2 : 1);
           endChunk(w);
         }
       }},
      {"ArraysBeyondTheMemoryBudget", F::kTooLarge,
       [](SceneWriter* w) {
         // 1000 layers of 65535 meshes each add up to 65,535,000 mesh records.
         writeValue(w, kTagLyrn, 1000);
         for (int l = 0; l < 1000; ++l) {
           beginChunk(w, kTagLyer);
           writeValue(w, kTagMesn, 0xFFFF);
           endChunk(w);
         }
       }},
      {"ANameBeyondTheMemoryBudget", F::kTooLarge,
       [](SceneWriter* w) {
         writeValue(w, kTagCamn, 1);
         beginChunk(w, kTagCam);
         // The NAME header claims 0x7FFFFFFF bytes and nothing follows. The fault must be
         // kTooLarge, not kTruncated, so the size has to be checked before any reading.
         writeChunkHeader(w, kTagName, 0x7FFFFFFF);
       }},
  };
}

// cases() runs once when the suite is instantiated. Each name becomes a test suffix, so the names
// have to be unique.
INSTANTIATE_TEST_SUITE_P(Files, SceneRefusal, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<RefusalCase>& info) {
                           return info.param.name;
                         });

class SceneHeader : public HeadlessDeviceTest {};

TEST_F(SceneHeader, AFileThatIsNotASceneIsRefused) {
  // The cases are an empty file, a 2-byte file, an 8-byte header that differs from the scene magic
  // in its last byte, and a RIFF header. Each must be refused as not a scene.
  const std::vector<std::vector<std::uint8_t>> files = {
      {}, {0x33, 0x44}, {0x33, 0x44, 0x4D, 0x4D, 0, 0, 0, 0}, {'R', 'I', 'F', 'F', 0, 0, 0, 0}};
  for (const auto& bytes : files) {
    SceneData scene;
    SceneReadStatus status;
    EXPECT_EQ(loadBytes(device(), bytes, &scene, &status), -1);
    EXPECT_EQ(status.fault, SceneFault::kNotAScene);
    releaseScene(&scene);
  }
}

TEST_F(SceneHeader, AMagicWithoutATotalIsTruncated) {
  // The correct magic is followed by just one of the total's four bytes.
  const std::vector<std::uint8_t> bytes = {0x33, 0x44, 0x4D, 0x4C, 1};
  SceneData scene;
  SceneReadStatus status;
  EXPECT_EQ(loadBytes(device(), bytes, &scene, &status), -1);
  EXPECT_EQ(status.fault, SceneFault::kTruncated);
}

// Neither the layer nor its link names a motion, so both keep motion index 0 and load even though
// the scene has no motions.
TEST_F(SceneHeader, ALayerFollowsMotionZeroInASceneWithoutMotions) {
  SceneWriter w = beginScene();
  writeValue(&w, kTagLyrn, 1);
  beginChunk(&w, kTagLyer);
  writeValue(&w, kTagMotn, 1);
  beginChunk(&w, kTagMtno);
  writeValue(&w, kTagVscn, 3, 2);
  endChunk(&w);
  endChunk(&w);
  SceneData scene;
  SceneReadStatus status;
  EXPECT_EQ(loadBytes(device(), finishScene(&w), &scene, &status), 0) << status.message;
  EXPECT_EQ(scene.layers[0].motionIndex, 0);
  EXPECT_EQ(scene.layers[0].links[0].motionIndex, 0);
  releaseScene(&scene);
}

TEST_F(SceneHeader, ARefusedFileKeepsWhatWasReadUntilRelease) {
  SceneWriter w = beginScene();
  writeValue(&w, kTagMotn, 2);
  writeValue(&w, kTagCamn, 1);
  // The CAM header promises 100 bytes, but the file ends right after it.
  writeChunkHeader(&w, kTagCam, 100);  // cut short
  SceneData scene;
  EXPECT_EQ(loadBytes(device(), finishScene(&w), &scene), -1);
  // The motions array sized by MOTN is still there after the refusal, and stays until releaseScene
  // empties it.
  EXPECT_EQ(scene.motionCount, 2);
  EXPECT_EQ(scene.motions[0].parent, nullptr);
  releaseScene(&scene);
  EXPECT_EQ(scene.motionCount, 0);
}

}  // namespace
}  // namespace tolvanne::test
