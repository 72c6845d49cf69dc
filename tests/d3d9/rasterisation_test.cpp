// Where things land: the pixel-centre rule, culling winding and the depth convention,
// for pre-transformed vertices and for vertex programs.
#include <cstring>
#include <memory>
#include <string>

#include "platform/d3d9/vertex_program.h"
#include "tests/d3d9/device_test.h"
#include "tests/d3d9/test_programs.h"
#include "tests/support/graphics_api.h"

namespace tolvanne::test {
namespace {

// A block of pixels by index; right and bottom are exclusive, so {10, 5, 20, 15} covers columns 10
// to 19 and rows 5 to 14.
struct PixelRect {
  int left, top, right, bottom;  // right and bottom exclusive
};

// The rectangle's first and last rows and columns are covered, their neighbours are not.
void expectCoverage(const Image& image, const PixelRect& r, Rgba inside, Rgba outside) {
  // Checks the four corner pixels inside and, beside each, the neighbour one step outside along
  // each edge. Neighbours off the image are skipped, so a full-screen rectangle checks only its
  // corners.
  int lastX = r.right - 1;
  int lastY = r.bottom - 1;
  for (auto [x, y] : {std::array{r.left, r.top}, std::array{lastX, r.top},
                      std::array{r.left, lastY}, std::array{lastX, lastY}}) {
    expectPixel(image, x, y, inside);
  }
  auto outsideAt = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < image.width && y < image.height) expectPixel(image, x, y, outside);
  };
  outsideAt(r.left - 1, r.top);
  outsideAt(r.right, r.top);
  outsideAt(r.left, r.top - 1);
  outsideAt(r.left, r.bottom);
  outsideAt(r.left - 1, lastY);
  outsideAt(r.right, lastY);
  outsideAt(lastX, r.top - 1);
  outsideAt(lastX, r.bottom);
}

// An ordinary block, the whole 800 by 600 screen, the top-left and bottom-right single pixels, and
// a column one pixel wide.
constexpr PixelRect kRects[] = {
    {10, 5, 20, 15}, {0, 0, 800, 600}, {0, 0, 1, 1}, {799, 599, 800, 600}, {333, 17, 334, 480},
};

class RasterisationTest : public DeviceTest {};

// A quad with whole-number corners must cover exactly its PixelRect: no pixel past the right or
// bottom edge, none missing at the left or top.
TEST_F(RasterisationTest, PretransformedQuadCoversThePixelsWhoseCentresItHolds) {
  for (const PixelRect& r : kRects) {
    SCOPED_TRACE(std::to_string(r.left) + "," + std::to_string(r.top) + " - " +
                 std::to_string(r.right) + "," + std::to_string(r.bottom));
    device()->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    ASSERT_EQ(drawRect(static_cast<float>(r.left), static_cast<float>(r.top),
                       static_cast<float>(r.right), static_cast<float>(r.bottom), kRed),
              D3D_OK);
    expectCoverage(readBack(), r, kRedPixel, kBlackPixel);
  }
}

TEST_F(RasterisationTest, CullingFollowsTheWindingOnScreen) {
  // Clockwise on screen (y grows downwards): right, then down-left.
  const ScreenVertex clockwise[3] = {
      {100, 100, 0, 1, kRed, 0, 0}, {200, 100, 0, 1, kRed, 0, 0}, {100, 200, 0, 1, kRed, 0, 0}};
  // Swapping the last two vertices reverses the winding.
  const ScreenVertex counterClockwise[3] = {clockwise[0], clockwise[2], clockwise[1]};
  struct Case {
    const char* name;
    const ScreenVertex* triangle;
    DWORD cullMode;
    bool drawn;
  };
  // CCW culls the counter-clockwise triangle, CW culls the clockwise one, and NONE culls neither.
  for (const Case& c : {Case{"clockwise, CCW", clockwise, D3DCULL_CCW, true},
                        Case{"counter-clockwise, CCW", counterClockwise, D3DCULL_CCW, false},
                        Case{"counter-clockwise, NONE", counterClockwise, D3DCULL_NONE, true},
                        Case{"clockwise, CW", clockwise, D3DCULL_CW, false},
                        Case{"counter-clockwise, CW", counterClockwise, D3DCULL_CW, true}}) {
    SCOPED_TRACE(c.name);
    device()->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    device()->SetRenderState(D3DRS_CULLMODE, c.cullMode);
    ASSERT_EQ(drawScreenVertices(D3DPT_TRIANGLELIST, 1, c.triangle), D3D_OK);
    // (120, 120) lies inside the triangle with corners (100, 100), (200, 100) and (100, 200).
    expectPixel(readBack(), 120, 120, c.drawn ? kRedPixel : kBlackPixel);
  }
}

// OpenGL without glClipControl; Vulkan without extended dynamic state (culling and depth
// baked into its pipelines).
TEST_F(RasterisationTest, WithoutClipControlOrDynamicStateTheSameRulesHold) {
  // Both switches are off only while this device is created and are restored right after, before
  // the assertion can end the test, so devices made afterwards find them allowed.
  d3d9::setClipControlAllowed(false);
  d3d9::setDynamicStateAllowed(false);
  std::string error;
  std::unique_ptr<HeadlessDevice> fallback = HeadlessDevice::create({}, &error);
  d3d9::setClipControlAllowed(true);
  d3d9::setDynamicStateAllowed(true);
  ASSERT_NE(fallback, nullptr) << error;
  IDirect3DDevice9* d = fallback->device();
  d->SetFVF(kScreenFvf);
  // LESS, so the depth check below compares against the 0.6 the clear writes.
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  auto draw = [&](D3DPRIMITIVETYPE type, UINT primitives, const ScreenVertex* vertices) {
    d->BeginScene();
    EXPECT_EQ(d->DrawPrimitiveUP(type, primitives, vertices, sizeof(ScreenVertex)), D3D_OK);
    d->EndScene();
  };
  // Builds a four-vertex fan in the same corner order as drawRect, all at depth z.
  auto rect = [](const PixelRect& r, float z) {
    std::array<ScreenVertex, 4> quad = {};
    auto x0 = static_cast<float>(r.left), y0 = static_cast<float>(r.top);
    auto x1 = static_cast<float>(r.right), y1 = static_cast<float>(r.bottom);
    quad[0] = {x0, y0, z, 1, kRed, 0, 0};
    quad[1] = {x1, y0, z, 1, kRed, 0, 0};
    quad[2] = {x1, y1, z, 1, kRed, 0, 0};
    quad[3] = {x0, y1, z, 1, kRed, 0, 0};
    return quad;
  };

  // Coverage, and depth in 0..1 (cleared to 0.6, compared LESS).
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 0.6f, 0);
  draw(D3DPT_TRIANGLEFAN, 2, rect({10, 5, 20, 15}, 0.5f).data());
  // At 0.7, the quad fails LESS against 0.6, so (105, 105) stays black, while the quad at 0.5
  // passes.
  draw(D3DPT_TRIANGLEFAN, 2, rect({100, 100, 110, 110}, 0.7f).data());
  Image image = imageOf(d3d9::readBackBuffer(d));
  expectCoverage(image, {10, 5, 20, 15}, kRedPixel, kBlackPixel);
  expectPixel(image, 105, 105, kBlackPixel);

  // Winding: the fan above runs clockwise on screen, so CCW keeps it and CW culls it.
  for (DWORD cull : {D3DCULL_CCW, D3DCULL_CW}) {
    // Depth is cleared to 1, so the quad at 0.5 passes and only culling decides.
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
    d->SetRenderState(D3DRS_CULLMODE, cull);
    draw(D3DPT_TRIANGLEFAN, 2, rect({10, 5, 20, 15}, 0.5f).data());
    expectPixel(imageOf(d3d9::readBackBuffer(d)), 15, 10,
                cull == D3DCULL_CCW ? kRedPixel : kBlackPixel);
  }
}

// A vertex program, a two-stream declaration and buffers holding one quad.
class VertexProgramTest : public DeviceTest {
 protected:
  // Builds the shared resources: the Morph program, and a declaration taking a float4 position
  // from stream 0 and a second from stream 1. It also makes two 64-byte buffers of four 16-byte
  // vertices and a 12-byte index buffer with the triangles 0-1-2 and 0-2-3. Colour starts red.
  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    IDirect3DDevice9* d = device();
    std::string log;
    // test_programs.tfx: positions in D3D9 clip space, stream 1 holding a second position
    // per vertex that Weight.x moves towards, as a morph does.
    program_ = d3d9::createVertexProgram(d, testProgram("Morph"), &log);
    ASSERT_NE(program_, nullptr) << log;
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {1, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 1},
        D3DDECL_END()};
    ASSERT_EQ(d->CreateVertexDeclaration(elements, &declaration_), D3D_OK);
    for (IDirect3DVertexBuffer9*& buffer : positions_) {
      ASSERT_EQ(d->CreateVertexBuffer(4 * 16, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    }
    ASSERT_EQ(d->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices_, nullptr),
              D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(indices_->Lock(0, 0, &data, 0), D3D_OK);
    const WORD quad[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(data, quad, sizeof quad);
    indices_->Unlock();
    setColour(1, 0, 0, 1);
  }

  // Releases only what exists, since SetUp may have stopped early.
  void TearDown() override {
    d3d9::releaseVertexProgram(program_);
    if (declaration_) declaration_->Release();
    for (IDirect3DVertexBuffer9* buffer : positions_) {
      if (buffer) buffer->Release();
    }
    if (indices_) indices_->Release();
  }

  // Writes the rectangle's corners, in pixels, as clip-space positions at depth z.
  void placeQuad(int stream, const PixelRect& r, float z) {
    auto clipX = [](int x) { return 2.0f * static_cast<float>(x) / 800.0f - 1.0f; };
    auto clipY = [](int y) { return 1.0f - 2.0f * static_cast<float>(y) / 600.0f; };
    const float corners[16] = {
        clipX(r.left),  clipY(r.top),    z, 1, clipX(r.right), clipY(r.top),    z, 1,
        clipX(r.right), clipY(r.bottom), z, 1, clipX(r.left),  clipY(r.bottom), z, 1};
    void* data = nullptr;
    ASSERT_EQ(positions_[stream]->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, corners, sizeof corners);
    positions_[stream]->Unlock();
  }

  void setColour(float r, float g, float b, float a) {
    const float colour[4] = {r, g, b, a};
    // Sets the program's Colour uniform as one four-float vector.
    d3d9::setUniformFloats(program_, d3d9::findUniform(program_, "Colour"), 0, colour, 1);
  }

  void setWeight(float weight) {
    const float values[4] = {weight, 0, 0, 0};
    // Only Weight.x carries the weight.
    d3d9::setUniformFloats(program_, d3d9::findUniform(program_, "Weight"), 0, values, 1);
  }

  // Binds the program, the declaration, both streams and the indices, then draws two indexed
  // triangles over vertices 0 to 3. It unbinds the program before returning.
  HRESULT draw() {
    IDirect3DDevice9* d = device();
    d3d9::setVertexProgram(d, program_);
    d->SetVertexDeclaration(declaration_);
    d->SetStreamSource(0, positions_[0], 0, 16);
    d->SetStreamSource(1, positions_[1], 0, 16);
    d->SetIndices(indices_);
    d->BeginScene();
    HRESULT result = d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
    d->EndScene();
    d3d9::setVertexProgram(d, nullptr);
    return result;
  }

  // Owned by the fixture: created in SetUp, released in TearDown.
  d3d9::VertexProgram* program_ = nullptr;
  IDirect3DVertexDeclaration9* declaration_ = nullptr;
  IDirect3DVertexBuffer9* positions_[2] = {};
  IDirect3DIndexBuffer9* indices_ = nullptr;
};

// Both streams hold the same quad, so the result does not depend on Weight.
TEST_F(VertexProgramTest, ClipSpaceQuadCoversThePixelsOfThePixelCentreRule) {
  for (const PixelRect& r : kRects) {
    SCOPED_TRACE(std::to_string(r.left) + "," + std::to_string(r.top));
    device()->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    placeQuad(0, r, 0.5f);
    placeQuad(1, r, 0.5f);
    ASSERT_EQ(draw(), D3D_OK);
    expectCoverage(readBack(), r, kRedPixel, kBlackPixel);
  }
}

TEST_F(VertexProgramTest, IndexedDrawReadsBothStreams) {
  const PixelRect left = {100, 100, 150, 150};
  const PixelRect right = {500, 300, 520, 310};
  placeQuad(0, left, 0.5f);
  placeQuad(1, right, 0.5f);
  // Weight 0 draws the stream 0 quad and weight 1 the stream 1 quad, which shows that both streams
  // are read.
  for (float weight : {0.0f, 1.0f}) {
    device()->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    setWeight(weight);
    ASSERT_EQ(draw(), D3D_OK);
    expectCoverage(readBack(), weight == 0.0f ? left : right, kRedPixel, kBlackPixel);
  }
}

TEST_F(VertexProgramTest, ClipSpaceDepthRunsFromZeroToOne) {
  IDirect3DDevice9* d = device();
  d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  struct Case {
    float z;
    float clearDepth;
    bool drawn;
  };
  // z below 0 lies before the near plane; GL's own -1..1 convention would draw it.
  for (const Case& c : {Case{-0.25f, 1.0f, false}, Case{0.0f, 1.0f, true}, Case{0.5f, 0.6f, true},
                        Case{0.7f, 0.6f, false}}) {
    // Cases: -0.25 lies before the near plane, 0 against depth 1 passes, 0.5 passes against 0.6,
    // and 0.7 fails against it.
    SCOPED_TRACE(c.z);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, c.clearDepth, 0);
    placeQuad(0, {10, 10, 50, 50}, c.z);
    placeQuad(1, {10, 10, 50, 50}, c.z);
    ASSERT_EQ(draw(), D3D_OK);
    expectPixel(readBack(), 30, 30, c.drawn ? kRedPixel : kBlackPixel);
  }
}

// steady is the cost of a draw with nothing changed. Setting Colour to the value it already holds
// must add no calls, and a new value must add exactly one.
TEST_F(VertexProgramTest, UniformsReachTheApiOnlyWhenChanged) {
  placeQuad(0, {10, 10, 50, 50}, 0.5f);
  placeQuad(1, {10, 10, 50, 50}, 0.5f);
  // Only the second draw is measured, so the first may send everything afresh.
  ASSERT_EQ(draw(), D3D_OK);
  std::uint64_t before = apiCallsSoFar();
  ASSERT_EQ(draw(), D3D_OK);
  std::uint64_t steady = apiCallsSoFar() - before;

  setColour(1, 0, 0, 1);  // the value it has
  before = apiCallsSoFar();
  draw();
  EXPECT_EQ(apiCallsSoFar() - before, steady);

  setColour(0, 1, 0, 1);
  before = apiCallsSoFar();
  draw();
  EXPECT_EQ(apiCallsSoFar() - before, steady + 1);
  expectPixel(readBack(), 30, 30, kGreenPixel);
}

TEST_F(VertexProgramTest, DrawsFollowTheStreamsAndTheBuffersThatReplaceThem) {
  IDirect3DDevice9* d = device();
  const PixelRect first = {100, 100, 150, 150};
  const PixelRect second = {500, 300, 520, 310};
  const PixelRect third = {300, 50, 340, 90};
  // Binds one buffer to both streams at the same offset, so both morph positions are equal and the
  // quad drawn is that buffer's whatever Weight holds. Unlike draw, it leaves the program bound.
  auto drawStreams = [&](IDirect3DVertexBuffer9* base, UINT offset) {
    d->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
    d3d9::setVertexProgram(d, program_);
    d->SetVertexDeclaration(declaration_);
    d->SetStreamSource(0, base, offset, 16);
    d->SetStreamSource(1, base, offset, 16);
    d->SetIndices(indices_);
    d->BeginScene();
    HRESULT result = d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
    d->EndScene();
    return result;
  };
  placeQuad(0, first, 0.5f);
  placeQuad(1, second, 0.5f);
  ASSERT_EQ(drawStreams(positions_[0], 0), D3D_OK);
  expectCoverage(readBack(), first, kRedPixel, kBlackPixel);
  ASSERT_EQ(drawStreams(positions_[1], 0), D3D_OK);
  expectCoverage(readBack(), second, kRedPixel, kBlackPixel);

  // A buffer released and another made (perhaps where it was) draws its own vertices.
  d->SetStreamSource(0, nullptr, 0, 0);
  d->SetStreamSource(1, nullptr, 0, 0);
  positions_[0]->Release();
  positions_[0] = nullptr;
  // Twice the size: room for two quads, 128 bytes.
  ASSERT_EQ(d->CreateVertexBuffer(8 * 16, 0, 0, D3DPOOL_MANAGED, &positions_[0], nullptr), D3D_OK);
  placeQuad(0, third, 0.5f);
  ASSERT_EQ(drawStreams(positions_[0], 0), D3D_OK);
  expectCoverage(readBack(), third, kRedPixel, kBlackPixel);

  // The same buffer at another offset: its second quad.
  void* data = nullptr;
  ASSERT_EQ(positions_[0]->Lock(0, 0, &data, 0), D3D_OK);
  // Copies the third quad into bytes 64 to 127, then placeQuad overwrites bytes 0 to 63 with the
  // first quad; offset 64 must draw the third, offset 0 the first.
  std::memcpy(static_cast<std::uint8_t*>(data) + 64, data, 64);
  positions_[0]->Unlock();
  placeQuad(0, first, 0.5f);
  ASSERT_EQ(drawStreams(positions_[0], 64), D3D_OK);
  expectCoverage(readBack(), third, kRedPixel, kBlackPixel);
  ASSERT_EQ(drawStreams(positions_[0], 0), D3D_OK);
  expectCoverage(readBack(), first, kRedPixel, kBlackPixel);

  // A draw of pre-transformed vertices leaves stream 0 unset: the next indexed draw that
  // does not set it again is refused.
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  const ScreenVertex corner[3] = {
      {0, 0, 0, 1, kRed, 0, 0}, {4, 0, 0, 1, kRed, 0, 0}, {0, 4, 0, 1, kRed, 0, 0}};
  d->BeginScene();
  ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, corner, sizeof(ScreenVertex)), D3D_OK);
  d->SetVertexDeclaration(declaration_);
  // The DrawPrimitiveUP above leaves stream 0 unset, so with the declaration back but no stream
  // set again, the indexed draw must be refused.
  EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
  d->EndScene();
  // Unbinds the program, which drawStreams left bound.
  d3d9::setVertexProgram(d, nullptr);
}

// No program is bound: SetUp never binds one and draw() unbinds it after every draw, so the
// indexed draw must be refused.
TEST_F(VertexProgramTest, DrawWithoutAProgramIsRefused) {
  IDirect3DDevice9* d = device();
  d->SetVertexDeclaration(declaration_);
  d->SetStreamSource(0, positions_[0], 0, 16);
  d->SetStreamSource(1, positions_[1], 0, 16);
  d->SetIndices(indices_);
  d->BeginScene();
  EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
  d->EndScene();
}

TEST_F(RasterisationTest, BrokenProgramGivesNullAndTheReason) {
  std::string log;
  d3d9::VertexProgramCode broken;
  // The device's API decides which kind of code is broken: Vulkan gets a malformed SPIR-V word
  // list, OpenGL gets GLSL that uses an undeclared name.
  if (onVulkan()) {
    broken.spirv = {0x07230203u, 0x00010000u, 0, 1, 0, 0xDEADBEEFu};
  } else {
    broken.glsl = "#version 330 core\nvoid main() { nonsense; }\n";
  }
  // Creation returns null and leaves a non-empty reason in the log.
  EXPECT_EQ(d3d9::createVertexProgram(device(), broken, &log), nullptr);
  EXPECT_FALSE(log.empty());
  if (!onVulkan()) {
    EXPECT_NE(log.find("does not compile"), std::string::npos) << log;
  }
  // A program without code for the device's API cannot be made either.
  d3d9::VertexProgramCode other;
  // Code only for the other API: each API accepts only its own kind.
  if (onVulkan()) {
    other.glsl = testProgram("Morph").glsl;
  } else {
    other.spirv = testProgram("Morph").spirv;
  }
  log.clear();
  EXPECT_EQ(d3d9::createVertexProgram(device(), other, &log), nullptr);
  // The log names the kind of code that is missing.
  EXPECT_NE(log.find(onVulkan() ? "SPIR-V" : "GLSL"), std::string::npos) << log;
}

}  // namespace
}  // namespace tolvanne::test
