/*
 * Checks the device's Clear: ARGB colours reaching the corners of the 800 by 600 back buffer,
 * depth written even with depth writes off, clearing bounded by the viewport and by rectangles,
 * and arguments that are refused. Each test starts from DeviceTest's state: a black back buffer
 * and depth cleared to 1.
 */
#include "tests/d3d9/device_test.h"

namespace tolvanne::test {
namespace {

class ClearTest : public DeviceTest {};

TEST_F(ClearTest, FillsTheBackBufferWithTheArgbColour) {
  struct Case {
    D3DCOLOR colour;
    Rgba pixel;
  };
  // D3DCOLOR packs A, R, G, B from the top byte down, so 0x80FF0000 reads back as red 0xFF with
  // alpha 0x80; the cleared alpha is kept in the back buffer.
  for (const Case& c :
       {Case{0xFF102030, {0x10, 0x20, 0x30, 0xFF}}, Case{0x80FF0000, {0xFF, 0x00, 0x00, 0x80}},
        Case{0x00000000, {0, 0, 0, 0}}}) {
    SCOPED_TRACE(c.colour);
    ASSERT_EQ(device()->Clear(0, nullptr, D3DCLEAR_TARGET, c.colour, 1.0f, 0), D3D_OK);
    Image image = readBack();
    // The four corner pixels and the centre.
    for (auto [x, y] : {std::array{0, 0}, std::array{799, 0}, std::array{0, 599},
                        std::array{799, 599}, std::array{400, 300}}) {
      expectPixel(image, x, y, c.pixel);
    }
  }
}

TEST_F(ClearTest, WritesDepthWhileDepthWritesAreOff) {
  IDirect3DDevice9* d = device();
  d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);

  // Depth cleared to 0.25 makes the quad at 0.5 fail the LESS test, so the pixel stays black.
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 0.25f, 0);
  drawRect(0, 0, 100, 100, kRed, 0.5f);
  expectPixel(readBack(), 50, 50, kBlackPixel);

  // Only depth: the colour stays; 0.5 now passes.
  d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, kBlue, 0.75f, 0);
  drawRect(0, 0, 100, 100, kRed, 0.5f);
  expectPixel(readBack(), 50, 50, kRedPixel);

  // The red quad wrote no depth (ZWRITEENABLE is still FALSE), so 0.6 passes too.
  drawRect(0, 0, 100, 100, kGreen, 0.6f);
  expectPixel(readBack(), 50, 50, kGreenPixel);
  DWORD writes = TRUE;
  d->GetRenderState(D3DRS_ZWRITEENABLE, &writes);
  EXPECT_EQ(writes, static_cast<DWORD>(FALSE));
}

TEST_F(ClearTest, CoversTheViewportOrTheRectanglesWithinIt) {
  IDirect3DDevice9* d = device();
  // The viewport spans x 100 to 299 and y 100 to 199.
  D3DVIEWPORT9 viewport = {100, 100, 200, 100, 0.0f, 1.0f};
  ASSERT_EQ(d->SetViewport(&viewport), D3D_OK);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, kRed, 1.0f, 0);
  // The second rectangle reaches out of the viewport, which cuts it.
  D3DRECT rects[2] = {{110, 110, 120, 120}, {250, 150, 400, 400}};
  // The second rectangle ends up as x 250 to 299, y 150 to 199.
  d->Clear(2, rects, D3DCLEAR_TARGET, kGreen, 1.0f, 0);

  Image image = readBack();
  expectPixel(image, 100, 100, kRedPixel);
  expectPixel(image, 299, 199, kGreenPixel);
  // Pixels just outside each viewport edge keep the fixture's black.
  expectPixel(image, 99, 100, kBlackPixel);
  expectPixel(image, 100, 99, kBlackPixel);
  expectPixel(image, 300, 199, kBlackPixel);
  expectPixel(image, 299, 200, kBlackPixel);
  expectPixel(image, 110, 110, kGreenPixel);
  expectPixel(image, 119, 119, kGreenPixel);
  // Rectangle right and bottom edges are exclusive, so x 120 stays red.
  expectPixel(image, 120, 119, kRedPixel);
  expectPixel(image, 250, 150, kGreenPixel);
  expectPixel(image, 249, 150, kRedPixel);
}

TEST_F(ClearTest, RefusesDepthOutsideZeroToOneAndMismatchedRectangles) {
  IDirect3DDevice9* d = device();
  D3DRECT rect = {0, 0, 1, 1};
  // Each call is refused: a depth of 1.5 is out of range, a count with no rectangles, rectangles
  // with a count of zero, and a stencil-only clear.
  EXPECT_EQ(d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.5f, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->Clear(0, &rect, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3DERR_INVALIDCALL);
}

}  // namespace
}  // namespace tolvanne::test
