/*
 * A fixture that gives effect tests a loaded copy of the embedded effect and two vertex
 * declarations, one basic and one for morphing. They are created once per suite on the headless
 * device and shared through file-scope pointers. SetUp fails each test if any of them did not
 * load. drawThroughPass builds buffers, draws through one pass of a technique, and returns the
 * OpenGL program bound for that draw.
 */
#include "tests/effect/effect_device.h"

#include <cstring>

#include "render/effect_binding.h"
#include "tests/effect/effect_files.h"

namespace tolvanne::test {
namespace {

// Created in SetUpTestSuite and released in TearDownTestSuite; they stay null when creation fails.
ID3DXEffect* sharedEffect = nullptr;
IDirect3DVertexDeclaration9* sharedBasic = nullptr;
IDirect3DVertexDeclaration9* sharedMorph = nullptr;

}  // namespace

void EffectDeviceTest::SetUpTestSuite() {
  HeadlessDeviceTest::SetUpTestSuite();
  IDirect3DDevice9* dev = device();
  // With no device nothing is created, and SetUp then reports the missing pieces.
  if (!dev) return;
  std::vector<std::uint8_t> blob = embeddedEffectBlob();
  // The results are not checked here; a failure leaves sharedEffect null, which SetUp turns into a
  // test failure.
  D3DXCreateEffect(dev, blob.data(), static_cast<UINT>(blob.size()), nullptr, nullptr, 0, nullptr,
                   &sharedEffect, nullptr);
  dev->CreateVertexDeclaration(kBasicElements, &sharedBasic);
  dev->CreateVertexDeclaration(kMorphElements, &sharedMorph);
}

void EffectDeviceTest::TearDownTestSuite() {
  if (sharedEffect) sharedEffect->Release();
  if (sharedBasic) sharedBasic->Release();
  if (sharedMorph) sharedMorph->Release();
  // Resetting to null keeps a later suite from releasing or using objects that are already gone.
  sharedEffect = nullptr;
  sharedBasic = sharedMorph = nullptr;
  HeadlessDeviceTest::TearDownTestSuite();
}

void EffectDeviceTest::SetUp() {
  HeadlessDeviceTest::SetUp();
  if (HasFatalFailure()) return;
  ASSERT_NE(sharedEffect, nullptr) << "the embedded effect does not load";
  ASSERT_NE(sharedBasic, nullptr);
  ASSERT_NE(sharedMorph, nullptr);
}

ID3DXEffect* EffectDeviceTest::effect() { return sharedEffect; }
IDirect3DVertexDeclaration9* EffectDeviceTest::basicDeclaration() { return sharedBasic; }
IDirect3DVertexDeclaration9* EffectDeviceTest::morphDeclaration() { return sharedMorph; }

// Copies the vertices into a write-only buffer in the managed pool. The caller owns the returned
// reference, and the result is null if the buffer cannot be created.
IDirect3DVertexBuffer9* EffectDeviceTest::vertexBuffer(const std::vector<MeshVertex>& vertices) {
  IDirect3DVertexBuffer9* buffer = nullptr;
  UINT bytes = static_cast<UINT>(vertices.size() * sizeof(MeshVertex));
  if (device()->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &buffer,
                                   nullptr) != D3D_OK) {
    return nullptr;
  }
  void* data = nullptr;
  buffer->Lock(0, bytes, &data, 0);
  std::memcpy(data, vertices.data(), bytes);
  buffer->Unlock();
  return buffer;
}

IDirect3DIndexBuffer9* EffectDeviceTest::indexBuffer(std::size_t count) {
  IDirect3DIndexBuffer9* buffer = nullptr;
  // 16-bit indices take 2 bytes each; they are filled 0, 1, 2 and so on, so vertices are drawn in
  // the order given.
  UINT bytes = static_cast<UINT>(count * 2);
  if (device()->CreateIndexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                  &buffer, nullptr) != D3D_OK) {
    return nullptr;
  }
  void* data = nullptr;
  buffer->Lock(0, bytes, &data, 0);
  auto* indices = static_cast<std::uint16_t*>(data);
  for (std::size_t i = 0; i < count; ++i) indices[i] = static_cast<std::uint16_t>(i);
  buffer->Unlock();
  return buffer;
}

// An empty target draws with the basic declaration from stream 0. Otherwise the morph declaration
// reads base from stream 0 and target from stream 1. The result is 0 if the pass cannot begin or
// the draw fails.
GLuint EffectDeviceTest::drawThroughPass(const char* techniqueName, UINT pass,
                                         const std::vector<MeshVertex>& base,
                                         const std::vector<MeshVertex>& target) {
  IDirect3DDevice9* dev = device();
  ID3DXEffect* fx = effect();
  IDirect3DVertexBuffer9* baseBuffer = vertexBuffer(base);
  IDirect3DVertexBuffer9* targetBuffer = target.empty() ? nullptr : vertexBuffer(target);
  IDirect3DIndexBuffer9* indices = indexBuffer(base.size());
  GLint program = 0;
  dev->BeginScene();
  fx->SetTechnique(fx->GetTechniqueByName(techniqueName));
  dev->SetVertexDeclaration(target.empty() ? basicDeclaration() : morphDeclaration());
  UINT passes = 0;
  fx->Begin(&passes, 0);
  if (fx->BeginPass(pass) == D3D_OK) {
    dev->SetStreamSource(0, baseBuffer, 0, sizeof(MeshVertex));
    if (targetBuffer) dev->SetStreamSource(1, targetBuffer, 0, sizeof(MeshVertex));
    dev->SetIndices(indices);
    // The primitive count is base.size() / 3, so trailing vertices that do not make a whole
    // triangle are not drawn.
    if (dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, static_cast<UINT>(base.size()), 0,
                                  static_cast<UINT>(base.size() / 3)) == D3D_OK) {
      // The current program is read right after the draw, while the pass's program is still bound.
      glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    }
    fx->EndPass();
  }
  fx->End();
  dev->EndScene();
  // Unbinding streams and indices before the releases below leaves the device holding no reference
  // to the freed buffers.
  dev->SetStreamSource(0, nullptr, 0, 0);
  dev->SetStreamSource(1, nullptr, 0, 0);
  dev->SetIndices(nullptr);
  baseBuffer->Release();
  if (targetBuffer) targetBuffer->Release();
  indices->Release();
  return static_cast<GLuint>(program);
}

}  // namespace tolvanne::test
