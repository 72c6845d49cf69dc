// Reading scene files: framing, unknown chunks, light records, record order, values,
// textures and release, on the real device.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "scene/motion_evaluation.h"
#include "tests/scene/scene_test_files.h"
#include "tests/support/headless_device.h"

namespace tolvanne::test {
namespace {

class SceneLoader : public HeadlessDeviceTest {
 protected:
  // TearDown releases the scene even when a test stopped at a failed assertion, so device buffers
  // and textures made by a partial load are still let go.
  void TearDown() override { releaseScene(&scene); }

  // Loads into the fixture's one scene. Several tests call it repeatedly on that scene without
  // releasing in between, relying on the loader to drop the previous contents first, as
  // LoadingAgainReleasesTheBuffersAndTexturesOfTheOldScene checks.
  void load(const std::vector<std::uint8_t>& bytes) {
    SceneReadStatus status;
    // If loadBytes returns anything but 0, the reader's message is printed with the failure.
    ASSERT_EQ(loadBytes(device(), bytes, &scene, &status), 0) << status.message;
  }

  SceneData scene;
};

// Every count is zero and every array pointer is null. That is the state after release, and also
// after a load that read no chunks.
void expectEmpty(const SceneData& scene) {
  EXPECT_EQ(scene.cameraCount, 0);
  EXPECT_EQ(scene.lightCount, 0);
  EXPECT_EQ(scene.layerCount, 0);
  EXPECT_EQ(scene.motionCount, 0);
  EXPECT_EQ(scene.surfaceCount, 0);
  EXPECT_EQ(scene.cameras, nullptr);
  EXPECT_EQ(scene.lights, nullptr);
  EXPECT_EQ(scene.layers, nullptr);
  EXPECT_EQ(scene.motions, nullptr);
  EXPECT_EQ(scene.surfaces, nullptr);
}

// Each pass writes a CAMN of 2 and then overwrites the header's total. A total of zero or below
// must leave the scene empty, so the CAMN chunk that lies beyond that total is never looked at.
TEST_F(SceneLoader, TotalsOfZeroOrLessHoldNoChunks) {
  for (std::int32_t total : {0, -1, -100000}) {
    SceneWriter w = beginScene();
    writeValue(&w, kTagCamn, 2);  // after the total's extent: never read
    std::vector<std::uint8_t> bytes = finishScene(&w);
    // Bytes 0 to 3 hold the magic from beginScene, so the total sits at offset 4. memcpy stores it
    // in host byte order.
    std::memcpy(&bytes[4], &total, 4);
    load(bytes);
    expectEmpty(scene);
  }
  SceneWriter w = beginScene();
  // With no chunks, the file is only the magic and the total. It still loads and gives the empty
  // scene.
  load(finishScene(&w));  // exactly 8 bytes
  expectEmpty(scene);
}

// An unknown 5-byte ZZZZ chunk is placed at top level, inside every container, and between a count
// and its records. Every value checked below was written after one of them, so each check fails if
// a skip ends even one byte off. The odd length rules out any padding to an even size.
TEST_F(SceneLoader, UnknownChunksArePassedOverAtEveryLevel) {
  const std::vector<std::uint8_t> junk = {1, 2, 3, 4, 5};
  const std::uint32_t unknown = sceneTag("ZZZZ");
  SceneWriter w = beginScene();
  writeRaw(&w, unknown, junk.data(), junk.size());
  writeValue(&w, kTagCamn, 1);
  beginChunk(&w, kTagCam);
  writeRaw(&w, unknown, junk.data(), junk.size());
  writeFloatValue(&w, kTagFovy, 0.75f);
  endChunk(&w);
  writeValue(&w, kTagSrfn, 1);
  beginChunk(&w, kTagSurf);
  writeRaw(&w, unknown, junk.data(), junk.size());
  beginChunk(&w, kTagTex);
  writeRaw(&w, unknown, junk.data(), junk.size());
  // The SIZE chunk is written by hand as two int32 values, width 1 and height 1. The TEX texels
  // that follow must therefore be 1 * 1 * 4 = 4 bytes.
  writeChunkHeader(&w, kTagSize, 8);
  writeI32(&w, 1);
  writeI32(&w, 1);
  writeRaw(&w, unknown, junk.data(), junk.size());
  const std::uint8_t texel[4] = {10, 20, 30, 40};
  writeRaw(&w, kTagTex, texel, 4);
  endChunk(&w);
  writeValue(&w, kTagBldm, 3);
  endChunk(&w);
  writeValue(&w, kTagMotn, 1);
  beginChunk(&w, kTagMoti);
  writeRaw(&w, unknown, junk.data(), junk.size());
  beginChunk(&w, kTagTrsx);
  writeRaw(&w, unknown, junk.data(), junk.size());
  writeValue(&w, kTagKeyn, 1);
  writeRaw(&w, unknown, junk.data(), junk.size());
  EnvelopeKey k;
  k.value = 4.5f;
  // An unknown chunk stands between KEYN and the key data, and the count of 1 must still apply to
  // these keys.
  writeKeys(&w, &k, 1);
  writeValue(&w, kTagPer, 1);
  writeValue(&w, kTagPost, 1);
  endChunk(&w);
  // kNoIndex makes this motion a root, so the parent check passes.
  writeIndex(&w, kTagParn, kNoIndex);
  endChunk(&w);
  writeValue(&w, kTagLyrn, 1);
  beginChunk(&w, kTagLyer);
  writeRaw(&w, unknown, junk.data(), junk.size());
  writeValue(&w, kTagMesn, 1);
  beginChunk(&w, kTagMesh);
  writeRaw(&w, unknown, junk.data(), junk.size());
  writeValue(&w, kTagVtxn, 3);
  writeRaw(&w, unknown, junk.data(), junk.size());
  writeValue(&w, kTagSfno, 0);
  endChunk(&w);
  writeValue(&w, kTagBonn, 1);
  beginChunk(&w, kTagBone);
  writeRaw(&w, unknown, junk.data(), junk.size());
  writeFloats(&w, kTagRstl, {2.5f});
  endChunk(&w);
  // Inside a layer, MOTN sizes the layer's links array, and each MTNO chunk fills one link.
  writeValue(&w, kTagMotn, 1);
  beginChunk(&w, kTagMtno);
  writeRaw(&w, unknown, junk.data(), junk.size());
  // The last argument writes VSCN as a 2-byte value, which is read back as the link's paletteSlot
  // of 7. LVSC below gives the layer's own paletteSlot of 9 the same way.
  writeValue(&w, kTagVscn, 7, 2);
  endChunk(&w);
  writeValue(&w, kTagLvsc, 9, 2);
  endChunk(&w);
  // This trailing unknown chunk must be passed over up to the very end of the file without being
  // reported as truncated.
  writeRaw(&w, unknown, junk.data(), junk.size());
  load(finishScene(&w));

  EXPECT_EQ(scene.cameras[0].fieldOfView, 0.75f);
  EXPECT_EQ(scene.surfaces[0].blendMode, 3u);
  EXPECT_EQ(scene.surfaces[0].textureWidth, 1);
  EXPECT_EQ(scene.motions[0].envelopes[0].keys[0].value, 4.5f);
  EXPECT_EQ(scene.motions[0].envelopes[0].postBehavior, 1);
  EXPECT_EQ(scene.layers[0].meshes[0].vertexCount, 3u);
  EXPECT_EQ(scene.layers[0].bones[0].restLength, 2.5f);
  EXPECT_EQ(scene.layers[0].links[0].paletteSlot, 7);
  EXPECT_EQ(scene.layers[0].paletteSlot, 9);
}

// A 200000-byte unknown chunk has to be skipped to exactly its end. If the skip were off by any
// amount, the MOTN and CAMN headers after it would be read from the wrong bytes.
TEST_F(SceneLoader, AnUnknownChunkLongerThanTheBufferIsPassedOverExactly) {
  std::vector<std::uint8_t> big(200000, 0xAB);
  SceneWriter w = beginScene();
  writeRaw(&w, sceneTag("BLOB"), big.data(), big.size());
  writeValue(&w, kTagMotn, 1);
  writeValue(&w, kTagCamn, 1);
  beginChunk(&w, kTagCam);
  writeFloatValue(&w, kTagFovy, 1.25f);
  endChunk(&w);
  // The bytes are kept so that the same file can be read a second time through a stream.
  const std::vector<std::uint8_t> bytes = finishScene(&w);
  load(bytes);
  EXPECT_EQ(scene.cameras[0].fieldOfView, 1.25f);

  // The same through a set that cannot seek: the bytes are read and dropped.
  StreamCallbacks noSeek = MemoryStreamCallbacks;
  // With no seek callback, the loader has to get past the BLOB chunk by reading and discarding its
  // 200000 bytes.
  noSeek.seek = nullptr;
  MemoryStream stream;
  stream.data = bytes.data();
  stream.size = bytes.size();
  // This read loads into the same scene that already holds the first load. The field-of-view check
  // after it confirms the second read also got past the large chunk.
  ASSERT_EQ(loadSceneStream(&scene, device(), noSeek, &stream), 0);
  EXPECT_EQ(scene.cameras[0].fieldOfView, 1.25f);
  // A successful stream load closes the stream exactly once.
  EXPECT_EQ(stream.closeCalls, 1);
}

// LITN announces three lights. The second carries LSUB and LCOL sub-chunks of 3 and 12 bytes. The
// third light and the LYRN that follows must still be read, so those inner bytes cannot disturb
// what comes after.
TEST_F(SceneLoader, LightChunksCountOneLightAndConsumeOnlyTheirHeader) {
  SceneWriter w = beginScene();
  writeValue(&w, kTagLitn, 3);
  writeLight(&w);
  writeLight(&w,
             {{sceneTag("LSUB"), {1, 2, 3}}, {sceneTag("LCOL"), std::vector<std::uint8_t>(12)}});
  writeLight(&w);
  writeValue(&w, kTagLyrn, 1);
  load(finishScene(&w));
  EXPECT_EQ(scene.lightCount, 3);
  // The lights array is allocated even though none of these lights carries a value the test reads.
  EXPECT_NE(scene.lights, nullptr);
  EXPECT_EQ(scene.layerCount, 1);
}

// CAMN announces 4 cameras, but only 3 CAM chunks follow. The fourth keeps its defaults: field of
// view 0, a null name and motion index 0.
TEST_F(SceneLoader, RecordsFillTheirArrayInFileOrderAndTheRestKeepDefaults) {
  SceneWriter w = beginScene();
  // One motion is needed so that each camera's default motion index 0 is in range. With no
  // motions, a camera is refused (see CameraWithoutItsMotion).
  writeValue(&w, kTagMotn, 1);
  writeValue(&w, kTagCamn, 4);
  for (float fov : {0.5f, 0.6f, 0.7f}) {
    beginChunk(&w, kTagCam);
    writeName(&w, "camera");
    writeFloatValue(&w, kTagFovy, fov);
    endChunk(&w);
  }
  // The MOTI chunk comes after the cameras, so the order of record kinds is free once their counts
  // have been read.
  beginChunk(&w, kTagMoti);
  endChunk(&w);
  load(finishScene(&w));
  ASSERT_EQ(scene.cameraCount, 4);
  EXPECT_EQ(scene.cameras[0].fieldOfView, 0.5f);
  EXPECT_EQ(scene.cameras[1].fieldOfView, 0.6f);
  EXPECT_EQ(scene.cameras[2].fieldOfView, 0.7f);
  EXPECT_STREQ(scene.cameras[2].name, "camera");
  EXPECT_EQ(scene.cameras[3].fieldOfView, 0.0f);
  EXPECT_EQ(scene.cameras[3].name, nullptr);
  EXPECT_EQ(scene.cameras[3].motionIndex, 0);
}

// The counts are written once as 2-byte values and once as 4-byte values. 300 is 0x12C, which
// needs both low bytes; reading only one byte would give 0x2C = 44.
TEST_F(SceneLoader, ValuesShorterThanTheirFieldAreZeroExtended) {
  for (int bytes : {2, 4}) {
    SceneWriter w = beginScene();
    writeValue(&w, kTagSrfn, 1);
    beginChunk(&w, kTagSurf);
    // A 4-byte SIDE value of 0x100 is kept whole in doubleSided rather than being cut down to its
    // low byte.
    writeValue(&w, kTagSide, 0x100, 4);
    endChunk(&w);
    writeValue(&w, kTagLyrn, 1);
    beginChunk(&w, kTagLyer);
    writeValue(&w, kTagMesn, 1, bytes);
    beginChunk(&w, kTagMesh);
    writeValue(&w, kTagVtxn, 300, bytes);
    endChunk(&w);
    endChunk(&w);
    load(finishScene(&w));
    EXPECT_EQ(scene.layers[0].meshes[0].vertexCount, 300u) << bytes;
    // The vertex buffer exists even though no VTEX chunk supplied vertex data.
    EXPECT_NE(scene.layers[0].meshes[0].vertexBuffer, nullptr);
    EXPECT_EQ(scene.surfaces[0].doubleSided, 0x100u);  // lowest byte 0: single-sided
  }
}

TEST_F(SceneLoader, MeshDataGoesIntoTheDeviceBuffers) {
  SceneWriter w = beginScene();
  // writeOneMeshLayer writes 4 vertices and two triangles, (0,1,2) and (2,1,3). The test then
  // locks the device buffers to see what the loader copied into them.
  writeOneMeshLayer(&w, 4, {0, 1, 2, 2, 1, 3});
  load(finishScene(&w));
  const Mesh& mesh = scene.layers[0].meshes[0];
  EXPECT_EQ(mesh.vertexCount, 4u);
  EXPECT_EQ(mesh.triangleCount, 2u);
  void* data = nullptr;
  // In Direct3D 9, an offset and size of 0 lock the whole buffer.
  ASSERT_EQ(mesh.vertexBuffer->Lock(0, 0, &data, 0), D3D_OK);
  MeshVertex v[4];
  std::memcpy(v, data, sizeof v);
  mesh.vertexBuffer->Unlock();
  EXPECT_EQ(v[3].position[0], 3.0f);
  EXPECT_EQ(v[3].color[3], 1.0f);
  ASSERT_EQ(mesh.indexBuffer->Lock(0, 0, &data, 0), D3D_OK);
  // The indices are 16 bits each, six of them for the two triangles. Entries 3 and 5 are the
  // second triangle's first and last vertex.
  std::uint16_t indices[6];
  std::memcpy(indices, data, sizeof indices);
  mesh.indexBuffer->Unlock();
  EXPECT_EQ(indices[5], 3);
  EXPECT_EQ(indices[3], 2);
}

TEST_F(SceneLoader, MotionsKeepTheirDefaultsAndResolveTheirParents) {
  // In D3DX row-vector form, the translation lives in _41 and _42. The values -1 and -5 make this
  // matrix clearly different from identity.
  D3DXMATRIX rest = kIdentityMatrix;
  rest._41 = -1;
  rest._42 = -5;
  SceneWriter w = beginScene();
  writeValue(&w, kTagMotn, 3);
  beginChunk(&w, kTagMoti);
  writeIndex(&w, kTagParn, kNoIndex);
  endChunk(&w);
  // This motion has neither a parent index nor a rest matrix, so the checks below see the
  // defaults: kNoIndex, a null parent and an identity inverse rest matrix.
  beginChunk(&w, kTagMoti);  // no PARN, no IRMT
  writeFloats(&w, kTagPivt, {1, 2, 3});
  endChunk(&w);
  beginChunk(&w, kTagMoti);
  // Parent index 0 is resolved into a pointer into the same motions array, which the check on
  // scene.motions[2].parent compares against.
  writeIndex(&w, kTagParn, 0);
  writeMatrix(&w, kTagIrmt, rest);
  // A one-key envelope with value 2.0 and both behaviors set to 1. The checks find it at
  // envelopes[7] and leave envelopes[6] with no keys.
  writeEnvelope(&w, kTagScly, {EnvelopeKey{2.0f, 0, kShapeLinear, {}}}, 1, 1);
  endChunk(&w);
  load(finishScene(&w));
  EXPECT_EQ(scene.motions[0].parent, nullptr);
  EXPECT_EQ(scene.motions[1].parentIndex, kNoIndex);
  EXPECT_EQ(scene.motions[1].parent, nullptr);
  EXPECT_EQ(std::memcmp(&scene.motions[1].inverseRestMatrix, &kIdentityMatrix, 64), 0);
  EXPECT_EQ(scene.motions[1].pivot[2], 3.0f);
  EXPECT_EQ(scene.motions[2].parent, &scene.motions[0]);
  EXPECT_EQ(scene.motions[2].inverseRestMatrix._41, -1.0f);
  EXPECT_EQ(scene.motions[2].inverseRestMatrix._42, -5.0f);
  EXPECT_EQ(scene.motions[2].envelopes[7].keyCount, 1);
  EXPECT_EQ(scene.motions[2].envelopes[6].keyCount, 0);
  // Prepared for evaluation: the rest pose is known, channels with fewer than two keys
  // hold their values.
  for (int m = 0; m < 3; ++m) EXPECT_TRUE(scene.motions[m].state.prepared) << m;
  EXPECT_TRUE(scene.motions[1].state.restIsIdentity);
  EXPECT_FALSE(scene.motions[2].state.restIsIdentity);
  // Channel 6 has no keys and holds 1.0; channel 7 holds its single key's 2.0. No channel has two
  // keys, so animatedCount is 0.
  EXPECT_EQ(scene.motions[2].state.channels[6], 1.0f);
  EXPECT_EQ(scene.motions[2].state.channels[7], 2.0f);
  EXPECT_EQ(scene.motions[2].state.animatedCount, 0);
}

TEST_F(SceneLoader, KeysAreReadThirtyFourBytesEach) {
  std::vector<EnvelopeKey> keys(3);
  // Every field of every key gets a distinct value. If the stride were wrong, later keys would
  // pick up their neighbours' bytes. One key is a 4-byte float value, a 4-byte int32 time, a
  // 2-byte shape and six 4-byte params: 4 + 4 + 2 + 24 = 34 bytes.
  for (int i = 0; i < 3; ++i) {
    keys[i].value = float(10 * i);
    keys[i].time = 1000 * i;
    keys[i].shape = static_cast<std::uint16_t>(i + 1);
    for (int p = 0; p < 6; ++p) keys[i].params[p] = float(i) + 0.1f * float(p);
  }
  SceneWriter w = beginScene();
  writeValue(&w, kTagMotn, 1);
  beginChunk(&w, kTagMoti);
  writeEnvelope(&w, kTagRotz, keys, kBehaviorRepeat, kBehaviorLinear);
  // PIVT follows the ROTZ envelope, so reading it correctly shows the envelope reader stopped
  // where the envelope ends.
  writeFloats(&w, kTagPivt, {7, 8, 9});
  endChunk(&w);
  load(finishScene(&w));
  const Envelope& e = scene.motions[0].envelopes[5];
  ASSERT_EQ(e.keyCount, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(e.keys[i].value, keys[i].value);
    EXPECT_EQ(e.keys[i].time, keys[i].time);
    EXPECT_EQ(e.keys[i].shape, keys[i].shape);
    EXPECT_EQ(std::memcmp(e.keys[i].params, keys[i].params, sizeof keys[i].params), 0);
  }
  EXPECT_EQ(e.preBehavior, kBehaviorRepeat);
  EXPECT_EQ(e.postBehavior, kBehaviorLinear);
  EXPECT_EQ(scene.motions[0].pivot[0], 7.0f);
  // The loader works the segments out once; evaluation gives what the keys alone give.
  ASSERT_NE(e.segments, nullptr);
  // The copy has no segments, so evaluateEnvelope has to work from the keys alone. The keys sit at
  // times 0, 1000 and 2000. The times tested fall before, between and after them, so both the
  // repeat and the linear behaviors are exercised.
  Envelope keysAlone = e;
  keysAlone.segments = nullptr;
  for (std::int32_t t : {-700, 0, 250, 1000, 1999, 2500, 4100}) {
    EXPECT_EQ(evaluateEnvelope(&e, t), evaluateEnvelope(&keysAlone, t)) << t;
  }
}

// KEYN announces 2 keys, but no key data follows. Both keys are zero-filled, preBehavior keeps the
// reset default, and evaluation gives 0 at every time tested.
TEST_F(SceneLoader, KeysThatKeynAnnouncesButNoKeyGivesAreZero) {
  SceneWriter w = beginScene();
  writeValue(&w, kTagMotn, 1);
  beginChunk(&w, kTagMoti);
  beginChunk(&w, kTagTrsx);
  writeValue(&w, kTagKeyn, 2);
  endChunk(&w);
  endChunk(&w);
  load(finishScene(&w));
  const Envelope& e = scene.motions[0].envelopes[0];
  ASSERT_EQ(e.keyCount, 2);
  EXPECT_EQ(e.keys[1].time, 0);
  EXPECT_EQ(e.preBehavior, kBehaviorReset);
  for (std::int32_t t : {-100, 0, 100}) EXPECT_EQ(evaluateEnvelope(&e, t), 0.0f);
}

// The image's width and height, together with the edge expected for the square device texture.
struct TextureCase {
  std::int32_t width, height;
  UINT edge;
};
// "300x200_edge512"
std::string textureCaseName(const TextureCase& c) {
  // The result serves as the parameterised test's name suffix and as its printed form, so it has
  // to be unique across cases.
  return std::to_string(c.width) + "x" + std::to_string(c.height) + "_edge" +
         std::to_string(c.edge);
}
// gtest uses this PrintTo to show a failing parameter by its name instead of its raw bytes.
void PrintTo(const TextureCase& c, std::ostream* out) { *out << textureCaseName(c); }

class TextureEdges : public SceneLoader, public testing::WithParamInterface<TextureCase> {};

// STYP 4 sends the TTEX image into toonTexture and leaves texture null. In these cases the edge is
// the smallest power of two covering the larger side: 300x200 gives 512, 256x256 gives 256, 1x1
// gives 1 and 3x17 gives 32.
TEST_P(TextureEdges, TheImageFillsTheTopLeftOfASquarePowerOfTwo) {
  const TextureCase c = GetParam();
  std::vector<std::uint8_t> bgra(std::size_t(c.width) * c.height * 4);
  // i * 7 + 3, wrapped to a byte, makes neighbouring bytes differ, so a shifted or swapped row
  // would not compare equal.
  for (std::size_t i = 0; i < bgra.size(); ++i) bgra[i] = static_cast<std::uint8_t>(i * 7 + 3);
  SceneWriter w = beginScene();
  writeValue(&w, kTagSrfn, 1);
  beginChunk(&w, kTagSurf);
  writeValue(&w, kTagStyp, 4);
  writeTexture(&w, kTagTtex, c.width, c.height, bgra);
  endChunk(&w);
  load(finishScene(&w));
  const Surface& s = scene.surfaces[0];
  EXPECT_EQ(s.texture, nullptr);
  ASSERT_NE(s.toonTexture, nullptr);
  EXPECT_EQ(s.toonWidth, c.width);
  EXPECT_EQ(s.toonHeight, c.height);
  D3DSURFACE_DESC desc = {};
  ASSERT_EQ(s.toonTexture->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, c.edge);
  EXPECT_EQ(desc.Height, c.edge);
  D3DLOCKED_RECT locked = {};
  ASSERT_EQ(s.toonTexture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  const auto* bits = static_cast<const std::uint8_t*>(locked.pBits);
  const std::size_t stride = locked.Pitch & ~3;
  bool rowsMatch = true;
  // Only the top-left width by height area is compared, row by row at the locked pitch. Texels
  // beyond the image are not checked.
  for (std::int32_t y = 0; y < c.height; ++y) {
    rowsMatch = rowsMatch && std::memcmp(bits + y * stride, &bgra[std::size_t(y) * c.width * 4],
                                         std::size_t(c.width) * 4) == 0;
  }
  s.toonTexture->UnlockRect(0);
  EXPECT_TRUE(rowsMatch);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TextureEdges,
                         testing::Values(TextureCase{300, 200, 512}, TextureCase{256, 256, 256},
                                         TextureCase{1, 1, 1}, TextureCase{3, 17, 32}),
                         [](const testing::TestParamInfo<TextureCase>& info) {
                           return textureCaseName(info.param);
                         });

TEST_F(SceneLoader, ASurfaceWithoutTextureKeepsNone) {
  SceneWriter w = beginScene();
  writeValue(&w, kTagSrfn, 1);
  beginChunk(&w, kTagSurf);
  writeFloats(&w, kTagDiff, {0.1f, 0.2f, 0.3f, 0.4f});
  endChunk(&w);
  load(finishScene(&w));
  EXPECT_EQ(scene.surfaces[0].texture, nullptr);
  EXPECT_EQ(scene.surfaces[0].toonTexture, nullptr);
  EXPECT_EQ(scene.surfaces[0].diffuse[3], 0.4f);
}

// The first release runs on a scene that was never loaded. The last two show that releasing a
// scene twice leaves it empty each time.
TEST_F(SceneLoader, ReleaseEmptiesTheSceneAndIsSafeToRepeat) {
  releaseScene(&scene);
  expectEmpty(scene);
  SceneWriter w = beginScene();
  writeValue(&w, kTagLitn, 2);
  writeLight(&w);
  writeLight(&w);
  writeOneMeshLayer(&w, 3, {0, 1, 2});
  load(finishScene(&w));
  EXPECT_EQ(scene.lightCount, 2);
  releaseScene(&scene);
  expectEmpty(scene);
  releaseScene(&scene);
  expectEmpty(scene);
}

// The test takes its own reference on each buffer and on the texture before loading a second
// scene. Each Release returning 0 afterwards proves that reference was the last one.
TEST_F(SceneLoader, LoadingAgainReleasesTheBuffersAndTexturesOfTheOldScene) {
  SceneWriter w = beginScene();
  writeValue(&w, kTagSrfn, 1);
  beginChunk(&w, kTagSurf);
  writeTexture(&w, kTagTex, 2, 2, std::vector<std::uint8_t>(16, 9));
  endChunk(&w);
  writeValue(&w, kTagLyrn, 1);
  beginChunk(&w, kTagLyer);
  writeValue(&w, kTagMesn, 1);
  writeMesh(&w, vertices(3), {0, 1, 2}, 0);
  endChunk(&w);
  load(finishScene(&w));
  IDirect3DVertexBuffer9* vertexBuffer = scene.layers[0].meshes[0].vertexBuffer;
  IDirect3DIndexBuffer9* indexBuffer = scene.layers[0].meshes[0].indexBuffer;
  IDirect3DTexture9* image = scene.surfaces[0].texture;
  ASSERT_NE(image, nullptr);
  vertexBuffer->AddRef();
  indexBuffer->AddRef();
  image->AddRef();
  SceneWriter other = beginScene();
  // The replacement scene holds nothing but a CAMN of 0, so it creates no layers and no surfaces.
  writeValue(&other, kTagCamn, 0);
  load(finishScene(&other));
  EXPECT_EQ(scene.layerCount, 0);
  // Our references are the last ones: the loader has let go of its own.
  EXPECT_EQ(vertexBuffer->Release(), 0u);
  EXPECT_EQ(indexBuffer->Release(), 0u);
  EXPECT_EQ(image->Release(), 0u);
}

}  // namespace
}  // namespace tolvanne::test
