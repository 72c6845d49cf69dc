/*
 * Tests draw small TestScene scenes with drawLayer, drawLayers and drawMorphLayer on the
 * RenderTest device, then read back the frame between beginFrame and endFrame. They check the
 * blend modes, culling, texture and toon-ramp colouring, and how palette slots are filled from
 * motions and links. They also check that layers out of range draw nothing, and that the cull and
 * blend states found before a draw are put back. Tests that set those states themselves end by
 * setting cull none with source-alpha blending.
 */
#include "render/draw_passes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

#include "platform/d3d9/device_queries.h"
#include "tests/render/render_fixture.h"

namespace {

using tolvanne::test::Image;
using tolvanne::test::Rgba;
using tolvanne::test::TestScene;

// Each channel byte over 255 gives the fraction noted: 0x33 is 0.2, 0x66 is 0.4, 0x99 is 0.6.
constexpr D3DCOLOR kBackground = 0xFF336699;  // r 0.2, g 0.4, b 0.6
constexpr Rgba kBackgroundRgba = {0x33, 0x66, 0x99, 0xFF};

class DrawPasses : public tolvanne::test::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    // Skips the palette set-up when the base fixture has already failed fatally.
    if (HasFatalFailure()) return;
    // The effect's palette starts at zero; the quads here are skinned by identities.
    for (int element = 0; element < 75; ++element) setElement(element, kIdentityMatrix);
  }

  // Compares red, green and blue within `tolerance` each and ignores alpha. The default of 2
  // absorbs rounding in the blend.
  static ::testing::AssertionResult rgbNear(const Image& image, int x, int y, Rgba want,
                                            int tolerance = 2) {
    Rgba got = image.at(x, y);
    auto near = [&](int a, int b) { return std::abs(a - b) <= tolerance; };
    if (near(got.r, want.r) && near(got.g, want.g) && near(got.b, want.b)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "pixel (" << x << ", " << y << ") is (" << int{got.r} << ", " << int{got.g} << ", "
           << int{got.b} << "), expected (" << int{want.r} << ", " << int{want.g} << ", "
           << int{want.b} << ")";
  }

  // Requires an exact match of the clear colour.
  static bool showsBackground(const Image& image, int x, int y) {
    return rgbNear(image, x, y, kBackgroundRgba, 0);
  }

  // The three render states that the draws change and must restore. The defaulted == lets
  // EXPECT_EQ compare all three at once.
  struct States {
    DWORD cull, source, destination;
    bool operator==(const States&) const = default;
  };
  static States states() {
    States s = {};
    device()->GetRenderState(D3DRS_CULLMODE, &s.cull);
    device()->GetRenderState(D3DRS_SRCBLEND, &s.source);
    device()->GetRenderState(D3DRS_DESTBLEND, &s.destination);
    return s;
  }
  static void setStates(const States& s) {
    device()->SetRenderState(D3DRS_CULLMODE, s.cull);
    device()->SetRenderState(D3DRS_SRCBLEND, s.source);
    device()->SetRenderState(D3DRS_DESTBLEND, s.destination);
  }
};

// Clamps to [0, 1], scales to 255 and rounds to nearest. For example 0.5 becomes 127.5, which
// lround takes to 128.
std::uint8_t byteOf(double v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

TEST_F(DrawPasses, SevenBlendModesOverAKnownBackground) {
  const double dst[3] = {0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0};
  const double src[3] = {0.8, 0.6, 0.4};
  const double a = 0.5;
  using Formula = double (*)(double s, double d, double a);
  // Entry i gives, per channel, the colour that blend mode i should leave. s is the source colour,
  // d the background and a the source alpha. Mode 0 on red: 0.8 * 0.5 + 0.2 * 0.5 = 0.5, which is
  // 128. Mode 2 on red: 0.8 * 0.2 = 0.16, which is 41.
  const Formula formulas[7] = {
      [](double s, double d, double a) { return s * a + d * (1 - a); },
      [](double s, double d, double a) { return s * a + d; },
      [](double s, double d, double) { return s * d; },
      [](double s, double d, double) { return s * (1 - d) + d * (1 - s); },
      [](double s, double d, double) { return s + d * (1 - s); },
      [](double s, double d, double) { return d * (1 - s); },
      [](double s, double d, double) { return s * d + d; },
  };
  for (std::uint32_t mode = 0; mode < 7; ++mode) {
    TestScene scene(device());
    std::uint16_t surface = scene.addSurface(TestScene::surface(0, {0.8f, 0.6f, 0.4f, 0.5f}, mode));
    scene.addLayer({scene.quad(-0.5f, 0.5f, 0.5f, -0.5f, surface)});
    beginFrame(kBackground);
    EXPECT_EQ(drawLayer(0, device(), scene.scene(), effect()), 0);
    Image image = endFrame();
    Rgba want = {byteOf(formulas[mode](src[0], dst[0], a)),
                 byteOf(formulas[mode](src[1], dst[1], a)),
                 byteOf(formulas[mode](src[2], dst[2], a)), 255};
    EXPECT_TRUE(rgbNear(image, 400, 300, want)) << "blend mode " << mode;
    // A point outside the quad must keep the background in every mode.
    EXPECT_TRUE(showsBackground(image, 100, 100)) << "blend mode " << mode;
  }
}

TEST_F(DrawPasses, CullingFollowsTheLowestByteOfDoubleSided) {
  struct Case {
    std::uint32_t doubleSided;
    bool counterClockwiseShown;
  };
  // 0x100 must act like 0 and 0x101 like 1, since only the lowest byte of doubleSided decides
  // culling.
  for (Case c : {Case{0, false}, Case{0x100, false}, Case{1, true}, Case{0x101, true}}) {
    TestScene scene(device());
    std::uint16_t surface = scene.addSurface(TestScene::surface(0, {1, 1, 1, 1}, 0, c.doubleSided));
    scene.addLayer({scene.quad(-0.8f, 0.5f, -0.2f, -0.5f, surface, 0, true),
                    scene.quad(0.2f, 0.5f, 0.8f, -0.5f, surface, 0, false)});
    beginFrame(kBackground);
    drawLayer(0, device(), scene.scene(), effect());
    Image image = endFrame();
    EXPECT_TRUE(rgbNear(image, screenX(-0.5f), 300, {255, 255, 255, 255}))
        << "doubleSided " << c.doubleSided << ": a clockwise face always shows";
    EXPECT_EQ(showsBackground(image, screenX(0.5f), 300), !c.counterClockwiseShown)
        << "doubleSided " << c.doubleSided;
  }
}

TEST_F(DrawPasses, ASurfaceWithoutTextureShowsItsColourAndATextureTintsIt) {
  IDirect3DTexture9* grey = nullptr;
  // A 2x2 texture whose every texel is 0x80 (128) grey on all three channels.
  device()->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &grey, nullptr);
  D3DLOCKED_RECT locked = {};
  grey->LockRect(0, &locked, nullptr, 0);
  for (int y = 0; y < 2; ++y) {
    // Rows are found through Pitch, since a locked row can be longer than its texels.
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.pBits) +
                                                 y * locked.Pitch);
    row[0] = row[1] = 0xFF808080;
  }
  grey->UnlockRect(0);

  TestScene scene(device());
  Surface plain = TestScene::surface(0, {0.2f, 0.6f, 1.0f, 1.0f});
  Surface textured = plain;
  textured.texture = grey;
  std::uint16_t first = scene.addSurface(plain);
  std::uint16_t second = scene.addSurface(textured);
  scene.addLayer(
      {scene.quad(-0.8f, 0.5f, -0.2f, -0.5f, first), scene.quad(0.2f, 0.5f, 0.8f, -0.5f, second)});
  beginFrame(kBackground);
  drawLayer(0, device(), scene.scene(), effect());
  Image image = endFrame();
  // With no texture the surface colour shows as is: (0.2, 0.6, 1.0) gives (51, 153, 255).
  EXPECT_TRUE(rgbNear(image, screenX(-0.5f), 300, {byteOf(0.2), byteOf(0.6), 255, 255}));
  // The grey texture multiplies each channel by 128/255: 0.2 gives 26, 0.6 gives 77 and 1.0 gives
  // 128.
  EXPECT_TRUE(rgbNear(image, screenX(0.5f), 300,
                      {byteOf(0.2 * 128 / 255), byteOf(0.6 * 128 / 255), 128, 255}));
  // Unbinds the texture from the effect before releasing the last reference.
  effect()->effectObject->SetTexture(effect()->texture, nullptr);
  grey->Release();
}

TEST_F(DrawPasses, ToonSurfacesShowTheirRampTimesTheirColour) {
  IDirect3DTexture9* ramp = nullptr;
  // A 4x4 ramp of one colour, so it reads the same at any coordinate.
  device()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &ramp, nullptr);
  D3DLOCKED_RECT locked = {};
  ramp->LockRect(0, &locked, nullptr, 0);
  for (int y = 0; y < 4; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.pBits) +
                                                 y * locked.Pitch);
    for (int x = 0; x < 4; ++x) row[x] = 0xFF40C080;  // r 0.25, g 0.75, b 0.5
  }
  ramp->UnlockRect(0);
  TestScene scene(device());
  Surface toon = TestScene::surface(4, {1.0f, 0.5f, 1.0f, 1.0f});
  toon.emissive = 0.25f;  // the ramp is read at (0.25, 0.25)
  toon.toonTexture = ramp;
  std::uint16_t surface = scene.addSurface(toon);
  scene.addLayer({scene.quad(-0.5f, 0.5f, 0.5f, -0.5f, surface)});
  beginFrame(kBackground);
  drawLayer(0, device(), scene.scene(), effect());
  Image image = endFrame();
  // Ramp times colour: red 0x40 * 1, green 0xC0 * 0.5 = 96, blue 0x80 * 1.
  EXPECT_TRUE(rgbNear(image, 400, 300, {0x40, byteOf(0.5 * 0xC0 / 255.0), 0x80, 255}));
  effect()->effectObject->SetTexture(effect()->toonTexture, nullptr);
  ramp->Release();
}

TEST_F(DrawPasses, PaletteSlotsFollowTheLayersMotionsAndLinks) {
  // The one motion the loop adds to each scene: it moves the quad half a unit to the right.
  const D3DXMATRIX right = tolvanne::test::translation(0.5f, 0.0f);
  struct Case {
    const char* what;
    // Links are written as {motion, slot}. Each case's quad is skinned by `element`, so only the
    // matrix written to that slot decides where it appears.
    std::uint16_t motion;  // the layer's
    std::uint16_t slot;    // the layer's
    std::vector<MotionLink> links;
    float element;  // that the quad is skinned by
    bool movedRight;
  };
  // Motion 0 moves right; before each draw every element holds a move to the left.
  const Case cases[] = {
      {"a layer without motion sets the identity", kNoIndex, 5, {}, 5, false},
      {"a layer's motion", 0, 5, {}, 5, true},
      {"a link without motion takes the layer's matrix", 0, 3, {{kNoIndex, 4}}, 4, true},
      {"a link's own motion", kNoIndex, 3, {{0, 4}}, 4, true},
      {"slots 75 to 79 and 80, and a link without slot, change nothing",
       0,
       77,
       {{0, 79}, {0, 80}, {0, kNoIndex}, {0, 75}},
       74,
       false},
  };
  for (const Case& c : cases) {
    TestScene scene(device());
    std::uint16_t surface = scene.addSurface(TestScene::surface(0, {1, 1, 1, 1}));
    scene.addMotion(right);
    scene.addLayer({scene.quad(-0.2f, 0.2f, 0.2f, -0.2f, surface, c.element)}, c.motion, c.slot,
                   c.links);
    const D3DXMATRIX left = tolvanne::test::translation(-0.5f, 0.0f);
    // Resets every element to a left move before each draw. A slot the draw fails to set would put
    // the quad left, so it would show neither at the centre nor at the right.
    for (int element = 0; element < 75; ++element) setElement(element, left);
    // In the last case element 74 holds the identity, so the quad stays at the centre only if the
    // out-of-range and unnamed slots leave it alone.
    if (c.element == 74) setElement(74, kIdentityMatrix);
    beginFrame(kBackground);
    drawLayer(0, device(), scene.scene(), effect());
    Image image = endFrame();
    bool atCentre = !showsBackground(image, 400, 300);
    bool atRight = !showsBackground(image, screenX(0.5f), 300);
    EXPECT_EQ(atRight, c.movedRight) << c.what;
    EXPECT_EQ(atCentre, !c.movedRight) << c.what;
  }
}

// The scene has no motion, yet the layer names motion 0 and its link names motion 3. Element 6 is
// preset to a right move, so the quad stays at the centre only if slot 6 receives the identity.
TEST_F(DrawPasses, ASceneWithoutMotionsPutsTheIdentityInEveryNamedSlot) {
  TestScene scene(device());
  std::uint16_t surface = scene.addSurface(TestScene::surface(0, {1, 1, 1, 1}));
  scene.addLayer({scene.quad(-0.2f, 0.2f, 0.2f, -0.2f, surface, 6)}, 0, 5, {{3, 6}});
  setElement(6, tolvanne::test::translation(0.5f, 0.0f));
  beginFrame(kBackground);
  drawLayer(0, device(), scene.scene(), effect());
  Image image = endFrame();
  EXPECT_FALSE(showsBackground(image, 400, 300));
}

TEST_F(DrawPasses, LayersOutsideTheSceneDrawNothingAndChangeNothing) {
  TestScene scene(device());
  std::uint16_t surface = scene.addSurface(TestScene::surface(0, {1, 1, 1, 1}, 3));
  // Layers 0 to 30 exist, so 31 and 0xFFFF are past the end. drawMorphLayer also fails, because
  // its pair reaches past the last layer.
  for (int i = 0; i < 31; ++i)
    scene.addLayer({scene.quad(-0.5f, 0.5f, 0.5f, -0.5f, surface)}, kNoIndex, 0);
  // States unlike the ones the drawing would set, so a leaked change would show in the check
  // below.
  const States found = {D3DCULL_CW, D3DBLEND_ONE, D3DBLEND_ZERO};
  setStates(found);
  beginFrame(kBackground);
  // Counts API calls so that a failing draw is seen to make no call at all.
  auto calls = tolvanne::d3d9::apiCallCounts(device()).sinceLastPresent;
  EXPECT_EQ(drawLayer(0xFFFF, device(), scene.scene(), effect()), -1);
  EXPECT_EQ(drawLayer(31, device(), scene.scene(), effect()), -1);
  EXPECT_EQ(drawMorphLayer(device(), scene.scene(), effect(), 1, 1, 1), -1) << "31 layers";
  EXPECT_EQ(tolvanne::d3d9::apiCallCounts(device()).sinceLastPresent, calls);
  EXPECT_EQ(states(), found);
  Image image = endFrame();
  EXPECT_TRUE(showsBackground(image, 400, 300));
  // Puts back the cull-none, source-alpha states that the tests draw under.
  setStates({D3DCULL_NONE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA});
}

TEST_F(DrawPasses, TheRenderStatesFoundBeforeALayerArePutBack) {
  TestScene scene(device());
  // The two surfaces differ in shading type, blend mode and doubleSided, so drawing them changes
  // every watched state.
  std::uint16_t a = scene.addSurface(TestScene::surface(1, {1, 1, 1, 1}, 3, 0));
  std::uint16_t b = scene.addSurface(TestScene::surface(0, {1, 0, 0, 1}, 6, 1));
  // Pads with empty layers so the next two become layers 30 and 31, the pair drawMorphLayer uses.
  scene.padLayers(30);
  scene.addLayer({scene.quad(-0.5f, 0.5f, 0.0f, -0.5f, a), scene.quad(0.0f, 0.5f, 0.5f, -0.5f, b)});
  scene.addLayer({scene.quad(-0.5f, 0.5f, 0.0f, -0.5f, a),
                  scene.quadWithVertices(0.0f, 0.5f, 0.5f, -0.5f, b, 5)});
  // Destination-alpha factors and clockwise culling, which no surface here uses, so restored
  // values can be told apart from set ones.
  const States found = {D3DCULL_CW, D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA};
  setStates(found);
  beginFrame(kBackground);
  EXPECT_EQ(drawLayer(30, device(), scene.scene(), effect()), 0);
  EXPECT_EQ(states(), found);
  // The second pair differs in vertex count: the first pair is drawn, the states go back.
  EXPECT_EQ(drawMorphLayer(device(), scene.scene(), effect(), 0, 0, 0), -1);
  EXPECT_EQ(states(), found);
  endFrame();
  setStates({D3DCULL_NONE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA});
}

// Shading types 5 and 0xFFFFFFFF have no pass. Their quads stay background, yet drawLayer still
// returns 0 and the constant quad after them draws.
TEST_F(DrawPasses, AShadingTypeWithoutAPassDrawsNothing) {
  TestScene scene(device());
  std::uint16_t none = scene.addSurface(TestScene::surface(5, {1, 1, 1, 1}));
  std::uint16_t far = scene.addSurface(TestScene::surface(0xFFFFFFFF, {1, 1, 1, 1}));
  std::uint16_t constant = scene.addSurface(TestScene::surface(0, {1, 1, 1, 1}));
  scene.addLayer({scene.quad(-0.8f, 0.5f, -0.4f, -0.5f, none),
                  scene.quad(-0.2f, 0.5f, 0.2f, -0.5f, far),
                  scene.quad(0.4f, 0.5f, 0.8f, -0.5f, constant)});
  beginFrame(kBackground);
  EXPECT_EQ(drawLayer(0, device(), scene.scene(), effect()), 0);
  Image image = endFrame();
  EXPECT_TRUE(showsBackground(image, screenX(-0.6f), 300));
  EXPECT_TRUE(showsBackground(image, 400, 300));
  EXPECT_FALSE(showsBackground(image, screenX(0.6f), 300)) << "the meshes after it still draw";
}

TEST_F(DrawPasses, ABlendModeAboveSixKeepsTheFactorsOfTheMeshBefore) {
  TestScene scene(device());
  // Mode 5 keeps dst * (1 - src): black source leaves the background.
  std::uint16_t first = scene.addSurface(TestScene::surface(0, {0, 0, 0, 1}, 5));
  std::uint16_t kept = scene.addSurface(TestScene::surface(0, {1, 1, 1, 1}, 7));
  scene.addLayer(
      {scene.quad(-0.9f, 0.9f, -0.8f, 0.8f, first), scene.quad(-0.5f, 0.5f, 0.5f, -0.5f, kept)});
  beginFrame(kBackground);
  drawLayer(0, device(), scene.scene(), effect());
  Image image = endFrame();
  // Mode 7 inherits mode 5's dst * (1 - src), so the white quad turns the background black.
  EXPECT_TRUE(rgbNear(image, 400, 300, {0, 0, 0, 255})) << "white under mode 5 is black";
}

// drawLayers keeps the render states once for all its layers: a mesh that keeps the blend
// factors it finds (mode 7) still sees those found before its layer, not those of the layer
// before it; every mesh draws as drawLayer draws it, and the states go back at the end.
TEST_F(DrawPasses, LayersDrawnTogetherLookAsDrawnOneByOne) {
  TestScene scene(device());
  // Mode 5 keeps dst * (1 - src): black leaves the background; white would make it black.
  std::uint16_t dark = scene.addSurface(TestScene::surface(0, {0, 0, 0, 1}, 5));
  std::uint16_t kept = scene.addSurface(TestScene::surface(0, {1, 1, 1, 1}, 7));
  std::uint16_t half = scene.addSurface(TestScene::surface(0, {0.8f, 0.6f, 0.4f, 0.5f}, 0, 1));
  std::uint16_t white = scene.addSurface(TestScene::surface(0, {1, 1, 1, 1}, 0, 1));
  // Palette slot 0 from the identity, a motion, the identity again and the motion again:
  // each layer's quad where its own matrix puts it.
  const std::uint16_t up = scene.addMotion(tolvanne::test::translation(0.0f, 0.3f));
  scene.addLayer({scene.quad(-0.9f, 0.9f, -0.6f, 0.6f, dark)}, kNoIndex, 0);
  scene.addLayer({scene.quad(-0.5f, 0.5f, 0.0f, -0.5f, kept)}, up, 0);
  scene.addLayer(
      {scene.quad(0.2f, 0.5f, 0.6f, -0.5f, half), scene.quad(0.7f, 0.5f, 0.9f, -0.5f, kept)},
      kNoIndex, 0);
  scene.addLayer({scene.quad(0.1f, -0.6f, 0.3f, -0.9f, white)}, up, 0);
  scene.addLayer({scene.quad(-0.3f, -0.6f, -0.1f, -0.9f, white)}, up, 0);
  // Layers 7 and -1 do not exist. One by one they become drawLayer(7) and drawLayer(0xFFFF), which
  // draw nothing, so drawLayers must skip them too for the frames and call counts to match.
  const std::int16_t order[] = {0, 1, 7, 2, 3, 4, -1};
  // One and zero are the factors a mode-7 mesh must pick up when it follows another layer, so the
  // white quad in layer 1 draws opaque.
  const States found = {D3DCULL_NONE, D3DBLEND_ONE, D3DBLEND_ZERO};
  Image images[2];
  std::uint64_t calls[2] = {};
  // One by one first without looking: the first draws make the vertex arrays and programs.
  for (int together : {0, 0, 1}) {
    setStates(found);
    beginFrame(kBackground);
    const auto before = tolvanne::d3d9::apiCallCounts(device()).sinceLastPresent;
    if (together) {
      drawLayers(order, std::size(order), device(), scene.scene(), effect());
    } else {
      for (std::int16_t layer : order) {
        drawLayer(static_cast<std::uint16_t>(layer), device(), scene.scene(), effect());
      }
    }
    calls[together] = tolvanne::d3d9::apiCallCounts(device()).sinceLastPresent - before;
    EXPECT_EQ(states(), found) << together;
    images[together] = endFrame();
  }
  // Layer 1's quad, lifted by 0.3, covers (-0.25, 0.7). Reusing layer 0's mode-5 factors would
  // turn it black instead of white.
  EXPECT_TRUE(rgbNear(images[1], screenX(-0.25f), screenY(0.7f), {255, 255, 255, 255}))
      << "mode 7 after mode 5 in another layer: the factors found (one, zero)";
  // Layer 3's quad sits only where the lift puts it, -0.6 to -0.3 in y. Layer 2 had just put the
  // identity in slot 0.
  EXPECT_TRUE(rgbNear(images[1], screenX(0.2f), screenY(-0.5f), {255, 255, 255, 255}))
      << "slot 0 set from the motion again after the identity";
  // Where layer 3's quad would sit unlifted.
  EXPECT_TRUE(showsBackground(images[1], screenX(0.2f), screenY(-0.8f)));
  // Samples a grid across the frame and requires each pixel to match exactly.
  for (float x = -0.95f; x < 1.0f; x += 0.1f) {
    for (float y : {-0.8f, -0.5f, -0.3f, 0.0f, 0.4f, 0.7f}) {
      const Rgba want = images[0].at(screenX(x), screenY(y));
      EXPECT_TRUE(rgbNear(images[1], screenX(x), screenY(y), want, 0)) << x << ", " << y;
    }
  }
  EXPECT_EQ(calls[1], calls[0]) << "API calls";
  setStates({D3DCULL_NONE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA});
}

TEST_F(DrawPasses, TheMorphPairDrawsTheBaseAtZeroAndTheTargetsShapeAtOne) {
  TestScene scene(device());
  std::uint16_t red = scene.addSurface(TestScene::surface(0, {1, 0, 0, 1}));
  // The target layer's own surface is blue. The quad showing red proves that the base layer's
  // surface colours the pair.
  std::uint16_t unused = scene.addSurface(TestScene::surface(0, {0, 0, 1, 1}));
  scene.addMotion(tolvanne::test::translation(0.0f, 0.3f));
  scene.padLayers(30);
  scene.addLayer({scene.quad(-0.8f, 0.2f, -0.4f, -0.2f, red, 7)}, 0, 7);
  // The target layer has no motion and no slot. Its mesh gives only the shape to move towards.
  scene.addLayer({scene.quad(0.4f, 0.2f, 0.8f, -0.2f, unused, 7)}, kNoIndex, kNoIndex);
  struct Case {
    float weight;
    float x;  // where the quad stands
  };
  // Base at x = -0.6 and target at 0.6, so a weight of 0.5 puts the quad at 0.
  for (Case c : {Case{0, -0.6f}, Case{1, 0.6f}, Case{0.5f, 0.0f}}) {
    beginFrame(kBackground);
    EXPECT_EQ(drawMorphLayer(device(), scene.scene(), effect(), c.weight, c.weight, c.weight), 0);
    Image image = endFrame();
    // Layer 30's motion lifts it by 0.3; its surface colours it.
    EXPECT_TRUE(rgbNear(image, screenX(c.x), screenY(0.3f), {255, 0, 0, 255})) << c.weight;
    // At y = -0.15 the unlifted quad would show. The lifted quad spans 0.1 to 0.5, so background
    // there proves the lift.
    EXPECT_TRUE(showsBackground(image, screenX(c.x), screenY(-0.15f))) << c.weight;
  }
  beginFrame(kBackground);
  // Both shapes share their y and z, so only the x weight moves the quad, here fully to the
  // target.
  drawMorphLayer(device(), scene.scene(), effect(), 1, 0, 0);  // x alone moves
  Image image = endFrame();
  EXPECT_TRUE(rgbNear(image, screenX(0.6f), screenY(0.3f), {255, 0, 0, 255}));
}

}  // namespace
