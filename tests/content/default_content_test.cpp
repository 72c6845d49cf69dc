// The default content that the build writes: the same bytes on every run, one archive
// holding the loose files, and every file accepted by the system's own loaders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "io/pack_archive.h"
#include "io/stream_reader.h"
#include "io/texture_loader.h"
#include "platform/d3dx9/d3dx9_math.h"
#include "platform/dsound/dsound.h"
#include "scene/motion_evaluation.h"
#include "scene/scene_format.h"
#include "scene/scene_loader.h"
#include "sound/direct_sound_wave.h"
#include "tests/support/headless_device.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

using tolvanne::test::buildDir;
using tolvanne::test::TempDir;

const char* const kFiles[] = {"Scene.lmf", "BG.bmp", "Chip.bmp", "BGM.wav"};

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Both folders are the ones the build itself filled; the tests compare against them or read from
// them.
std::filesystem::path contentDir() { return buildDir() / "content"; }
std::filesystem::path dataDir() { return buildDir() / "data"; }

// Reads four bytes at `at` as a little-endian unsigned value, e.g. bytes 20 03 00 00 give 800. The
// top byte is widened to 32 bits before its shift of 24 so it never lands in the sign bit of an
// int.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

// Runs the content tool afresh into a temporary folder and demands the same archive and loose
// files, byte for byte, as the build's own run, so any run-to-run variation in the generated
// content shows up here.
TEST(DefaultContent, ToolWritesTheSameBytesAsTheBuildDid) {
  TempDir dir;
  tolvanne::test::ProgramResult result = tolvanne::test::runProgram(
      buildDir() / "tools" / "tolvanne-content",
      {(dir.path() / "data").string(), (dir.path() / "content").string()}, {}, dir.path(), 300);
  // A failed run prints the tool's standard error alongside the assertion.
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(readFile(dir.path() / "data" / "DataC.pac"), readFile(dataDir() / "DataC.pac"));
  for (const char* name : kFiles) {
    std::vector<std::uint8_t> fresh = readFile(dir.path() / "content" / name);
    // readFile gives an empty vector for a missing file, so two missing files would compare equal;
    // each fresh file must therefore also hold bytes.
    EXPECT_FALSE(fresh.empty()) << name;
    EXPECT_TRUE(fresh == readFile(contentDir() / name)) << name << " differs between runs";
  }
  // The archive's folder holds the archive alone.
  int entries = 0;
  // Walks the build's data folder, not the temporary one: every entry must be the archive, and the
  // count of one also fails an empty folder.
  for (const auto& entry : std::filesystem::directory_iterator(dataDir())) {
    EXPECT_EQ(entry.path().filename(), "DataC.pac");
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

// Opens the build's archive through the system's own reader: it must report itself scrambled and
// hold exactly the four loose files.
TEST(DefaultContent, ArchiveHoldsTheLooseFilesScrambled) {
  PackArchive archive;
  ASSERT_EQ(archive.open((dataDir() / "DataC.pac").c_str()), 0);
  EXPECT_EQ(archive.scrambled, 1);
  EXPECT_EQ(archive.count, 4);
  std::vector<std::uint8_t> raw = readFile(dataDir() / "DataC.pac");
  for (const char* name : kFiles) {
    PackCursor cursor;
    // After the lookup, the cursor gives the entry's offset within the raw archive file and its
    // unscrambled size.
    ASSERT_EQ(findEntry(archive, &cursor, name), 0) << name;
    std::vector<std::uint8_t> loose = readFile(contentDir() / name);
    ASSERT_EQ(cursor.size, loose.size()) << name;
    std::vector<std::uint8_t> entry(cursor.size);
    // readEntry must return the full size and unscramble the bytes, so the entry equals the loose
    // file.
    ASSERT_EQ(readEntry(&archive, &cursor, entry.data(), cursor.size), cursor.size);
    EXPECT_TRUE(entry == loose) << name;
    // Stored scrambled: the entry's first bytes do not appear as they are.
    EXPECT_NE(std::memcmp(raw.data() + cursor.offset, loose.data(), 16), 0) << name;
  }
}

// Loads Scene.lmf onto the headless device before every test of this group and releases it after;
// a load failure ends SetUp with the loader's message, and gtest then skips the test body.
class DefaultScene : public tolvanne::test::HeadlessDeviceTest {
 protected:
  void SetUp() override {
    HeadlessDeviceTest::SetUp();
    SceneReadStatus status;
    ASSERT_EQ(loadSceneFile(&scene, device(), (contentDir() / "Scene.lmf").c_str(), &status), 0)
        << status.message;
  }
  void TearDown() override { releaseScene(&scene); }

  // Filled by loadSceneFile in SetUp; the tests read layers, surfaces, motions and cameras from
  // it, and evaluateMotions writes into it.
  SceneData scene;
};

// The layers the frame loop draws, and the morph pair's base.
constexpr int kDrawnLayers[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 25, 29, 33, 30};

// v & (v - 1) clears the lowest set bit, so the result is zero only when a single bit is set: 512
// & 511 is 0, 600 & 599 is 592. Zero and negatives are rejected by v > 0.
bool powerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

// Checks that the scene exercises the format broadly: 34 layers, each with meshes, a total
// triangle count in range, a vertex with four positive blend weights, matching morph pair vertex
// counts, every shading type and blend mode, both sidedness values, a texture that is not a power
// of two, toon ramps, every curve shape and behaviour, pivots, parents, non-identity inverse rest
// matrices and a valid camera.
TEST_F(DefaultScene, UsesEveryFeatureOfTheFormat) {
  ASSERT_EQ(scene.layerCount, 34);
  std::uint32_t triangles = 0;
  bool fourWeights = false;
  for (int i = 0; i < scene.layerCount; ++i) {
    const Layer& layer = scene.layers[i];
    EXPECT_GT(layer.meshCount, 0) << "layer " << i;
    for (int k = 0; k < layer.meshCount; ++k) {
      const Mesh& mesh = layer.meshes[k];
      triangles += mesh.triangleCount;
      void* data = nullptr;
      // Locking offset 0 with size 0 maps the whole buffer; it is unlocked once its vertices are
      // counted.
      ASSERT_EQ(mesh.vertexBuffer->Lock(0, 0, &data, 0), D3D_OK);
      const auto* vertices = static_cast<const MeshVertex*>(data);
      for (std::uint32_t v = 0; v < mesh.vertexCount; ++v) {
        int used = 0;
        // Counts the weights above zero; one vertex with all four positive is enough to set the
        // flag for good.
        for (float w : vertices[v].blendWeights) used += w > 0.0f;
        fourWeights = fourWeights || used == 4;
      }
      mesh.vertexBuffer->Unlock();
    }
  }
  EXPECT_GE(triangles, 50000u);
  EXPECT_LE(triangles, 150000u);
  EXPECT_TRUE(fourWeights) << "no vertex blends four palette matrices";

  // The morph pair: mesh k of layer 30 and of layer 31 have equal vertex counts.
  const Layer& base = scene.layers[kMorphBaseLayer];
  const Layer& target = scene.layers[kMorphTargetLayer];
  // The morph works mesh k of the base against mesh k of the target, vertex by vertex, so both
  // layers need the same mesh count and each pair the same vertex count.
  ASSERT_EQ(base.meshCount, target.meshCount);
  for (int k = 0; k < base.meshCount; ++k) {
    EXPECT_EQ(base.meshes[k].vertexCount, target.meshes[k].vertexCount);
  }

  std::set<std::uint32_t> shadings, blends;
  bool single = false, doubled = false, oddSize = false, toonRamp = false;
  for (int i = 0; i < scene.surfaceCount; ++i) {
    const Surface& s = scene.surfaces[i];
    shadings.insert(s.shadingType);
    blends.insert(s.blendMode);
    ((s.doubleSided & 0xFF) ? doubled : single) = true;
    // Only textured surfaces count, and one side that is not a power of two is enough.
    if (s.texture && (!powerOfTwo(s.textureWidth) || !powerOfTwo(s.textureHeight))) oddSize = true;
    if (s.shadingType == 4) {
      EXPECT_NE(s.toonTexture, nullptr) << "toon surface " << i;
      // toonRamp ends true if any type 4 surface carries its ramp texture.
      toonRamp = toonRamp || s.toonTexture;
    }
    // Lit passes show the baked vertex colours only through the emissive term.
    if (s.shadingType >= 1 && s.shadingType <= 3) {
      EXPECT_FLOAT_EQ(s.emissive, 1.0f) << i;
    }
  }
  // Set equality demands every listed value and nothing else, so an extra shading type or blend
  // mode fails as surely as a missing one.
  EXPECT_EQ(shadings, (std::set<std::uint32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(blends, (std::set<std::uint32_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(single && doubled && oddSize && toonRamp);

  // Curve shapes that end a segment, and behaviours that take effect within a pass.
  std::set<int> shapes, behaviours;
  bool pivot = false, parent = false, inverseRest = false;
  for (int m = 0; m < scene.motionCount; ++m) {
    const Motion& motion = scene.motions[m];
    // A pivot counts if any of its three components is nonzero.
    pivot = pivot || motion.pivot[0] != 0 || motion.pivot[1] != 0 || motion.pivot[2] != 0;
    parent = parent || motion.parent != nullptr;
    // The comparison with the identity is bytewise, so an inverse rest matrix that differs in any
    // bit sets the flag.
    inverseRest = inverseRest ||
                  std::memcmp(&motion.inverseRestMatrix, &kIdentityMatrix, sizeof(D3DXMATRIX)) != 0;
    for (const Envelope& e : motion.envelopes) {
      // An envelope with fewer than two keys has no segment, so it adds no shape and its
      // behaviours are skipped.
      if (e.keyCount < 2) continue;
      // The shape on key k governs the segment that ends at it, so key 0's shape is never counted.
      for (int k = 1; k < e.keyCount; ++k) shapes.insert(e.keys[k].shape);
      // The pre-behaviour acts only before the first key, which lies inside the pass only when
      // that key is after 0. Likewise, the post-behaviour counts only when the last key falls
      // before 33500, the last time the far-plane test samples.
      if (e.keys[0].time > 0) behaviours.insert(e.preBehavior);
      if (e.keys[e.keyCount - 1].time < 33500) behaviours.insert(e.postBehavior);
    }
  }
  EXPECT_EQ(shapes, (std::set<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(behaviours, (std::set<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(pivot && parent && inverseRest);

  ASSERT_GE(scene.cameraCount, 1);
  // The first camera drives the view in the far-plane test below; its field of view must lie
  // within 0.05 of 0.8.
  EXPECT_NEAR(scene.cameras[0].fieldOfView, 0.8f, 0.05f);
  // validateScene must accept the whole loaded scene.
  EXPECT_EQ(validateScene(&scene), 0);
}

// Multiplies the row vector (x, y, z, 1) by a D3DX matrix, whose translation sits in the fourth
// row, and drops w without dividing. A pure translation by (1, 2, 3) maps the origin to (1, 2, 3).
// With the view matrix below, the resulting z is the depth along the view direction.
D3DXVECTOR3 transformPoint(const D3DXMATRIX& m, float x, float y, float z) {
  return {x * m._11 + y * m._21 + z * m._31 + m._41, x * m._12 + y * m._22 + z * m._32 + m._42,
          x * m._13 + y * m._23 + z * m._33 + m._43};
}

// Replays the pass every 500 ms from 0 to 33500, 68 samples in all. At each sample it skins the
// drawn layers' vertices and records the largest view-space depth, which must stay below 9.9. All
// vertex buffers are locked once up front and unlocked at the end, since every sample reads them
// again.
TEST_F(DefaultScene, EverythingDrawnStaysWithinTheFarPlaneAllPassLong) {
  std::vector<std::vector<const MeshVertex*>> locked(scene.layerCount);
  for (int i = 0; i < scene.layerCount; ++i) {
    for (int k = 0; k < scene.layers[i].meshCount; ++k) {
      void* data = nullptr;
      ASSERT_EQ(scene.layers[i].meshes[k].vertexBuffer->Lock(0, 0, &data, 0), D3D_OK);
      locked[i].push_back(static_cast<const MeshVertex*>(data));
    }
  }
  float farthest = 0.0f;
  int worstLayer = -1, worstTime = -1;
  for (int t = 0; t <= 33500; t += 500) {
    // evaluateMotions writes each motion's worldMatrix for time t; the camera and the palettes
    // below read those matrices.
    evaluateMotions(t, &scene);
    const D3DXMATRIX& cam = scene.motions[scene.cameras[0].motionIndex].worldMatrix;
    // The camera looks along its own +z axis: eye is its origin, at lies one unit ahead, and up is
    // its matrix's second row, the local y axis.
    D3DXVECTOR3 eye = transformPoint(cam, 0, 0, 0), at = transformPoint(cam, 0, 0, 1);
    D3DXVECTOR3 up = {cam._21, cam._22, cam._23};
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    for (int index : kDrawnLayers) {
      const Layer& layer = scene.layers[index];
      // The palette as the layer's draw loads it.
      D3DXMATRIX palette[80];
      // Every slot starts as the identity, so a blend index pointing at a slot that nothing fills
      // leaves the vertex where its buffer puts it.
      for (D3DXMATRIX& p : palette) p = kIdentityMatrix;
      const D3DXMATRIX own = layer.motionIndex == kNoIndex
                                 ? kIdentityMatrix
                                 : scene.motions[layer.motionIndex].worldMatrix;
      // Slots of 80 and above are skipped, here and for links; the layer's own matrix still serves
      // as the fallback for links without a motion.
      if (layer.paletteSlot < 80) palette[layer.paletteSlot] = own;
      for (int l = 0; l < layer.linkCount; ++l) {
        const MotionLink& link = layer.links[l];
        if (link.paletteSlot >= 80) continue;
        palette[link.paletteSlot] =
            link.motionIndex == kNoIndex ? own : scene.motions[link.motionIndex].worldMatrix;
      }
      for (int k = 0; k < layer.meshCount; ++k) {
        const MeshVertex* vertices = locked[index][k];
        // Only every third vertex, starting at 0, is sampled.
        for (std::uint32_t v = 0; v < layer.meshes[k].vertexCount; v += 3) {
          const MeshVertex& mv = vertices[v];
          D3DXVECTOR3 skinned = {0, 0, 0};
          for (int w = 0; w < 4; ++w) {
            // The first weight always contributes; the other three only when positive. A vertex
            // with weight 1 in slot 0 and zeros elsewhere therefore takes one matrix.
            if (w > 0 && mv.blendWeights[w] <= 0.0f) continue;
            const D3DXMATRIX& b = palette[static_cast<int>(mv.blendIndices[w])];
            D3DXVECTOR3 p = transformPoint(b, mv.position[0], mv.position[1], mv.position[2]);
            skinned.x += mv.blendWeights[w] * p.x;
            skinned.y += mv.blendWeights[w] * p.y;
            skinned.z += mv.blendWeights[w] * p.z;
          }
          // Only the depth along the camera's view is kept; it is what the 9.9 limit is compared
          // against.
          float depth = transformPoint(view, skinned.x, skinned.y, skinned.z).z;
          // The strict comparison keeps the first layer and time that reached the maximum.
          if (depth > farthest) {
            farthest = depth;
            worstLayer = index;
            worstTime = t;
          }
        }
      }
    }
  }
  for (int i = 0; i < scene.layerCount; ++i) {
    for (int k = 0; k < scene.layers[i].meshCount; ++k)
      scene.layers[i].meshes[k].vertexBuffer->Unlock();
  }
  // On failure, the message names the layer and the time of the farthest sample.
  EXPECT_LT(farthest, 9.9f) << "layer " << worstLayer << " at " << worstTime << " ms";
}

TEST_F(DefaultScene, PicturesLoadAsTexturesOfThePowerOfTwoAbove) {
  struct Expected {
    const char* name;
    UINT edge;
  };
  for (const Expected& e : {Expected{"BG.bmp", 1024}, Expected{"Chip.bmp", 512}}) {
    std::FILE* file = std::fopen((contentDir() / e.name).c_str(), "rb");
    ASSERT_NE(file, nullptr) << e.name;
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(loadRawImage(device(), &texture, FileSlotCallbacks.read, &file,
                           std::filesystem::file_size(contentDir() / e.name)),
              0)
        << e.name;
    // The file is closed only after the load, since the callbacks read through it.
    std::fclose(file);
    ASSERT_NE(texture, nullptr);
    D3DSURFACE_DESC desc;
    // Level 0 is the full-size level.
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, e.edge) << e.name;
    EXPECT_EQ(desc.Height, e.edge) << e.name;
    // The test owns the texture that loadRawImage created and releases it here.
    texture->Release();
  }
}

// Reads the raw files: a 12-byte header holding a four-byte tag, then width and height as
// little-endian 32-bit values, then four bytes per texel, row by row, with alpha in the fourth
// byte.
TEST(DefaultContent, PicturesHaveTheOverlaysSizesAndOpaqueDigits) {
  std::vector<std::uint8_t> bg = readFile(contentDir() / "BG.bmp");
  ASSERT_GE(bg.size(), 12u);
  EXPECT_EQ(std::string(bg.begin(), bg.begin() + 4), "TEYL");
  EXPECT_EQ(le32(bg, 4), 800u);
  EXPECT_EQ(le32(bg, 8), 600u);
  // 12 + 800 × 600 × 4 = 1,920,012 bytes, so nothing follows the texels.
  ASSERT_EQ(bg.size(), 12u + 800u * 600u * 4u);
  // The background is opaque, so the fades reach full black over it.
  for (std::size_t i = 12 + 3; i < bg.size(); i += 4)
    ASSERT_EQ(bg[i], 255) << "texel " << (i - 12) / 4;

  std::vector<std::uint8_t> chip = readFile(contentDir() / "Chip.bmp");
  ASSERT_GE(chip.size(), 12u);
  // Width and height come from Chip's own header; the regions below need at least 274 columns and
  // 230 rows.
  const int width = static_cast<int>(le32(chip, 4)), height = static_cast<int>(le32(chip, 8));
  EXPECT_GE(width, 274);
  EXPECT_GE(height, 230);
  // Points at texel (x, y): 12 header bytes, then (y × width + x) × 4. With a width of 300, texel
  // (1, 2) starts at 12 + 601 × 4 = 2416.
  auto texel = [&](int x, int y) {
    return &chip[12 + (static_cast<std::size_t>(y) * width + x) * 4];
  };
  std::set<std::vector<std::uint8_t>> digits;
  // Ten digit cells, each 14 columns by 18 rows, sit side by side from x 91 at row 172; digit 9
  // spans x 217 to 230. Every texel must be opaque, and the cell's colour bytes, without alpha,
  // form its signature.
  for (int d = 0; d < 10; ++d) {
    std::vector<std::uint8_t> cell;
    for (int y = 172; y < 190; ++y) {
      for (int x = 91 + 14 * d; x < 105 + 14 * d; ++x) {
        ASSERT_EQ(texel(x, y)[3], 255) << "digit " << d;
        cell.insert(cell.end(), texel(x, y), texel(x, y) + 3);
      }
    }
    digits.insert(cell);
  }
  // A set of ten signatures has ten members only if no two cells match byte for byte.
  EXPECT_EQ(digits.size(), 10u) << "two digits look alike";
  // Each label has something to show.
  struct Rect {
    int left, top, right, bottom;
  };
  // Three regions above and left of the digits; the third ends at column 91, where the digit cells
  // begin.
  for (Rect r : {Rect{0, 0, 274, 77}, Rect{0, 78, 272, 172}, Rect{0, 172, 91, 230}}) {
    int shown = 0;
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) shown += texel(x, y)[3] > 0;
    }
    // More than a tenth of each region must be non-transparent: 274 × 77 = 21,098 texels, so over
    // 2,109.
    EXPECT_GT(shown, (r.right - r.left) * (r.bottom - r.top) / 10);
  }
}

// One chunk found by waveChunks: its four-character id, where its contents start in the file, and
// the size its header states.
struct WaveChunk {
  std::string id;
  std::size_t offset;  // of the contents
  std::uint32_t size;
};

// Walks the chunks after the 12-byte RIFF header. Each chunk has a 4-byte id and a 4-byte
// little-endian size, and the next begins right after the contents, with no pad byte added for odd
// sizes. The loop ends once fewer than 8 bytes remain for a header.
std::vector<WaveChunk> waveChunks(const std::vector<std::uint8_t>& wav) {
  std::vector<WaveChunk> chunks;
  for (std::size_t at = 12; at + 8 <= wav.size();) {
    WaveChunk c{std::string(wav.begin() + at, wav.begin() + at + 4), at + 8, le32(wav, at + 4)};
    chunks.push_back(c);
    at = c.offset + c.size;
  }
  return chunks;
}

// Checks the music's chunk layout and format, and that its end joins its start without a bigger
// step than the music itself makes.
TEST(DefaultContent, MusicIsAStereoWaveThatLoopsWithoutAJump) {
  std::vector<std::uint8_t> wav = readFile(contentDir() / "BGM.wav");
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 12), "WAVE");
  std::vector<WaveChunk> chunks = waveChunks(wav);
  // Exactly three chunks, in this order; anything extra or missing fails.
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].id, "fmt ");
  EXPECT_EQ(chunks[1].id, "LIST");
  EXPECT_EQ(chunks[2].id, "data");
  // An even LIST size means no pad byte follows it, so the data chunk begins where waveChunks
  // steps to.
  EXPECT_EQ(chunks[1].size % 2, 0u);
  const std::size_t fmt = chunks[0].offset;
  // The fmt contents open with the format tag, channel count and sample rate; offset 14 holds the
  // bits per sample.
  EXPECT_EQ(wav[fmt] | (wav[fmt + 1] << 8), 1);      // PCM
  EXPECT_EQ(wav[fmt + 2] | (wav[fmt + 3] << 8), 2);  // stereo
  EXPECT_EQ(le32(wav, fmt + 4), 44100u);
  EXPECT_EQ(wav[fmt + 14] | (wav[fmt + 15] << 8), 16);
  // 16-bit stereo takes four bytes per frame, hence 44100 × 4 bytes a second; 15 s is 2,646,000
  // bytes of data.
  const double seconds = chunks[2].size / (44100.0 * 4);
  EXPECT_GE(seconds, 15.0);
  EXPECT_LE(seconds, 35.0);

  // The step from the last frame to the first is no bigger than the steps the music
  // makes anywhere: the loop point is inaudible.
  const std::size_t frames = chunks[2].size / 4;
  // Channel c of frame f is the little-endian 16-bit value at 4f + 2c into the data, read as
  // signed.
  auto sample = [&](std::size_t frame, int channel) {
    std::size_t at = chunks[2].offset + frame * 4 + channel * 2;
    return static_cast<int>(static_cast<std::int16_t>(wav[at] | (wav[at + 1] << 8)));
  };
  for (int channel = 0; channel < 2; ++channel) {
    std::vector<int> steps;
    // Every seventh step from frame 1 onward is sampled: frames 0 to 1, 7 to 8, and so on.
    for (std::size_t f = 1; f < frames; f += 7)
      steps.push_back(std::abs(sample(f, channel) - sample(f - 1, channel)));
    std::sort(steps.begin(), steps.end());
    // The step at the 99th percentile of the sorted list: with 1000 samples, that is index 990.
    int typical = steps[steps.size() * 99 / 100];
    EXPECT_LE(std::abs(sample(0, channel) - sample(frames - 1, channel)), typical)
        << "channel " << channel;
  }
}

// Opens the music with the system's own DirectSound player on the default device. The player lives
// in its own block, so it is destroyed before the DirectSound object it was opened with is
// released.
TEST(DefaultContent, MusicOpensWithTheSystemsPlayer) {
  IDirectSound8* directSound = nullptr;
  ASSERT_EQ(DirectSoundCreate8(nullptr, &directSound, nullptr), DS_OK);
  {
    CDirectSoundWave player;
    EXPECT_EQ(player.open(directSound, (contentDir() / "BGM.wav").c_str()), 0);
    player.close();
  }
  directSound->Release();
}

}  // namespace
