/*
 * Checks the device's resource objects through their COM interfaces: the counts AddRef and Release
 * return and the device reference a resource holds, the unbinding of a released texture, the
 * bounds and nesting of buffer locks, the refusal of bad vertex declarations, and device creation
 * without a window. Each test uses the DeviceTest fixture's device, except the last, which uses
 * its Direct3D object.
 */
#include "tests/d3d9/device_test.h"

namespace tolvanne::test {
namespace {

class ResourceTest : public DeviceTest {
 protected:
  // Reads the device's count without changing it: AddRef raises it by one, and Release undoes that
  // and returns the result, which is the count from before the call.
  static ULONG deviceReferences() {
    device()->AddRef();
    return device()->Release();
  }
};

TEST_F(ResourceTest, ReleaseReturnsTheNewCountAndAResourceHoldsItsDevice) {
  ULONG before = deviceReferences();
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(
      device()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
      D3D_OK);
  // A live texture holds one reference on its device, and releasing the texture to zero gives that
  // reference back.
  EXPECT_EQ(deviceReferences(), before + 1);
  EXPECT_EQ(texture->AddRef(), 2u);
  EXPECT_EQ(texture->Release(), 1u);
  EXPECT_EQ(texture->Release(), 0u);
  EXPECT_EQ(deviceReferences(), before);
}

TEST_F(ResourceTest, ReleasedObjectsLeaveTheirBindings) {
  IDirect3DDevice9* d = device();
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            D3D_OK);
  d->SetTexture(0, texture);
  IDirect3DBaseTexture9* bound = nullptr;
  ASSERT_EQ(d->GetTexture(0, &bound), D3D_OK);
  EXPECT_EQ(bound, texture);
  // GetTexture added a reference, so releasing it leaves only the creator's reference, count 1.
  EXPECT_EQ(bound->Release(), 1u);
  // Dropping the last reference must also empty stage 0, so the next GetTexture returns null.
  texture->Release();
  ASSERT_EQ(d->GetTexture(0, &bound), D3D_OK);
  EXPECT_EQ(bound, nullptr);
  // The stage samples as if empty again: opaque white.
  drawRect(0, 0, 4, 4, kRed);
  expectPixel(readBack(), 1, 1, kRedPixel);
}

TEST_F(ResourceTest, BufferLocksCoverTheAskedRange) {
  IDirect3DVertexBuffer9* vertices = nullptr;
  IDirect3DIndexBuffer9* indices = nullptr;
  ASSERT_EQ(device()->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &vertices, nullptr), D3D_OK);
  ASSERT_EQ(device()->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr),
            D3D_OK);
  void* whole = nullptr;
  void* part = nullptr;
  ASSERT_EQ(vertices->Lock(0, 0, &whole, 0), D3D_OK);
  // A second lock while the first is held is accepted, and offset 16 comes back 16 bytes past the
  // whole-buffer pointer, so both locks address one storage.
  ASSERT_EQ(vertices->Lock(16, 16, &part, 0), D3D_OK);
  EXPECT_EQ(static_cast<std::uint8_t*>(part) - static_cast<std::uint8_t*>(whole), 16);
  EXPECT_EQ(vertices->Unlock(), D3D_OK);
  // Locks nest: two Unlocks match the two Locks, and a third finds nothing left to undo.
  EXPECT_EQ(vertices->Unlock(), D3D_OK);
  EXPECT_EQ(vertices->Unlock(), D3DERR_INVALIDCALL);
  // 60 + 8 = 68 runs past the 64-byte buffer, and 13 bytes exceed the 12-byte index buffer, so
  // neither lock is granted.
  EXPECT_EQ(vertices->Lock(60, 8, &part, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(indices->Lock(0, 13, &part, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(vertices->Release(), 0u);
  EXPECT_EQ(indices->Release(), 0u);
}

TEST_F(ResourceTest, DeclarationsRefuseElementsWithoutALocation) {
  const D3DVERTEXELEMENT9 unmapped[] = {
      {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 7}, D3DDECL_END()};
  const D3DVERTEXELEMENT9 twice[] = {
      {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
      {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
      D3DDECL_END()};
  IDirect3DVertexDeclaration9* declaration = nullptr;
  // TEXCOORD with usage index 7 has no location, and two POSITION 0 elements clash; both are
  // refused and the output stays null.
  EXPECT_EQ(device()->CreateVertexDeclaration(unmapped, &declaration), D3DERR_INVALIDCALL);
  EXPECT_EQ(device()->CreateVertexDeclaration(twice, &declaration), D3DERR_INVALIDCALL);
  EXPECT_EQ(declaration, nullptr);
}

TEST_F(ResourceTest, DeviceNeedsAWindowOfTheLayer) {
  D3DPRESENT_PARAMETERS params = {};
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.Windowed = TRUE;
  IDirect3DDevice9* none = nullptr;
  // There is no focus window and params has no hDeviceWindow, so creation must fail and leave the
  // output null.
  EXPECT_NE(direct3D()->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                     D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &none),
            D3D_OK);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
}  // namespace tolvanne::test
