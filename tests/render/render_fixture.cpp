/*
 * Builds render tests on one shared device and on scenes made in memory with real vertex and index
 * buffers. TestScene creates buffers on the device it is given and keeps the layer, mesh, link,
 * surface and motion records in its own containers. scene() hands out a SceneData that points into
 * those containers, and the destructor releases the buffers. RenderTest::SetUpTestSuite makes one
 * AppState for the whole suite, and SetUp fails each test if that did not work. Tests draw between
 * beginFrame and endFrame, and endFrame reads the back buffer into an Image.
 */
#include "tests/render/render_fixture.h"

#include <cstring>

#include "app/session.h"
#include "platform/d3d9/device_queries.h"
#include "platform/win32/resource_table.h"
#include "render/device_setup.h"
#include "scene/scene_format.h"
#include "tests/support/headless_device.h"

namespace tolvanne::test {
namespace {

// Stays null until SetUpTestSuite has made both the device and the effect binding, so a half-made
// state is never visible to the tests.
AppState* sharedApp = nullptr;

// Locks the first `bytes` bytes of a vertex or index buffer, copies the data to the start and
// unlocks it.
template <class Buffer>
void fill(Buffer* buffer, const void* data, UINT bytes) {
  void* target = nullptr;
  buffer->Lock(0, bytes, &target, 0);
  std::memcpy(target, data, bytes);
  buffer->Unlock();
}

}  // namespace

D3DXMATRIX translation(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}

// Releases each buffer the scene created, so Mesh records taken from this scene must not be drawn
// after it is destroyed.
TestScene::~TestScene() {
  for (IUnknownLike* object : owned_) object->Release();
}

// Sets only the shading type, blend mode, diffuse colour and sidedness, with emissive fixed at 1;
// every other field keeps Surface's defaults.
Surface TestScene::surface(std::uint32_t shadingType, std::array<float, 4> diffuse,
                           std::uint32_t blendMode, std::uint32_t doubleSided) {
  Surface s;
  s.shadingType = shadingType;
  s.blendMode = blendMode;
  std::copy(diffuse.begin(), diffuse.end(), s.diffuse);
  s.emissive = 1.0f;
  s.doubleSided = doubleSided;
  return s;
}

std::uint16_t TestScene::addSurface(const Surface& surface) {
  surfaces_.push_back(surface);
  return static_cast<std::uint16_t>(surfaces_.size() - 1);
}

std::uint16_t TestScene::addMotion(const D3DXMATRIX& world) {
  Motion motion;
  motion.worldMatrix = world;
  motions_.push_back(motion);
  return static_cast<std::uint16_t>(motions_.size() - 1);
}

Mesh TestScene::quad(float left, float top, float right, float bottom, std::uint16_t surface,
                     float element, bool clockwise) {
  // The shared builder always writes the clockwise order 0,1,2 / 0,2,3; a counter-clockwise quad
  // replaces it with 0,2,1 / 0,3,2 (top-left, bottom-right, top-right, and so on).
  Mesh mesh = quadWithVertices(left, top, right, bottom, surface, 4);
  if (!clockwise) {
    const std::uint16_t indices[6] = {0, 2, 1, 0, 3, 2};
    fill(mesh.indexBuffer, indices, sizeof indices);
  }
  // A lock size of 0 locks the whole buffer, so every vertex, used or not, gets `element` as its
  // first blend index and is skinned by that palette element.
  void* data = nullptr;
  mesh.vertexBuffer->Lock(0, 0, &data, 0);
  auto* vertices = static_cast<MeshVertex*>(data);
  for (std::uint32_t i = 0; i < mesh.vertexCount; ++i) vertices[i].blendIndices[0] = element;
  mesh.vertexBuffer->Unlock();
  return mesh;
}

Mesh TestScene::quadWithVertices(float left, float top, float right, float bottom,
                                 std::uint16_t surface, std::uint32_t vertexCount) {
  // Vertex i takes corner i % 4, so with 6 vertices vertex 5 repeats the top-right corner with
  // texture coordinate (1, 0); corner 2 gets (1, 1) and corner 3 gets (0, 1).
  std::vector<MeshVertex> vertices(vertexCount);
  const float corners[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  for (std::uint32_t i = 0; i < vertexCount; ++i) {
    MeshVertex& v = vertices[i];
    v.position[0] = corners[i % 4][0];
    v.position[1] = corners[i % 4][1];
    v.position[2] = 0.5f;
    v.normal[2] = -1.0f;
    v.color[0] = v.color[1] = v.color[2] = v.color[3] = 1.0f;
    v.texCoord[0] = (i % 4 == 1 || i % 4 == 2) ? 1.0f : 0.0f;
    v.texCoord[1] = i % 4 >= 2 ? 1.0f : 0.0f;
    v.blendWeights[0] = 1.0f;
  }
  Mesh mesh;
  mesh.vertexCount = vertexCount;
  // Stays 2 for any vertexCount, so the index buffer only ever reaches vertices 0 to 3.
  mesh.triangleCount = 2;
  mesh.surfaceIndex = surface;
  UINT bytes = static_cast<UINT>(vertices.size() * sizeof(MeshVertex));
  device_->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &mesh.vertexBuffer,
                              nullptr);
  fill(mesh.vertexBuffer, vertices.data(), bytes);
  // Top-left, top-right, bottom-right and back: clockwise on screen.
  const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  device_->CreateIndexBuffer(sizeof indices, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                             &mesh.indexBuffer, nullptr);
  fill(mesh.indexBuffer, indices, sizeof indices);
  // Recorded here so that the destructor releases them.
  owned_.push_back(mesh.vertexBuffer);
  owned_.push_back(mesh.indexBuffer);
  return mesh;
}

Layer& TestScene::addLayer(std::vector<Mesh> meshes, std::uint16_t motion,
                           std::uint16_t paletteSlot, std::vector<MotionLink> links) {
  // Deques keep earlier vectors where they are when new ones are added, so the meshes and links
  // pointers of earlier layers stay valid. layers_ is a vector, so the returned reference holds
  // only until the next addLayer.
  meshes_.push_back(std::move(meshes));
  links_.push_back(std::move(links));
  Layer layer;
  layer.meshCount = static_cast<std::uint16_t>(meshes_.back().size());
  layer.meshes = meshes_.back().data();
  layer.motionIndex = motion;
  layer.paletteSlot = paletteSlot;
  layer.linkCount = static_cast<std::uint16_t>(links_.back().size());
  layer.links = links_.back().data();
  layers_.push_back(layer);
  return layers_.back();
}

void TestScene::padLayers(std::size_t count) {
  while (layers_.size() < count) addLayer({});
}

// Counts and pointers are refreshed on each call because layers_, motions_ and surfaces_ may have
// reallocated; call it after the last add.
SceneData* TestScene::scene() {
  scene_.layerCount = static_cast<std::uint16_t>(layers_.size());
  scene_.layers = layers_.data();
  scene_.motionCount = static_cast<std::uint16_t>(motions_.size());
  scene_.motions = motions_.data();
  scene_.surfaceCount = static_cast<std::uint16_t>(surfaces_.size());
  scene_.surfaces = surfaces_.data();
  return &scene_;
}

void RenderTest::SetUpTestSuite() {
  auto* made = new AppState;
  made->antiAlias = 0;
  std::string error;
  made->mainWindow = HeadlessDevice::createWindow(&error);
  HINSTANCE instance = win32::moduleInstance(&tolvanneProgramResources);
  // Every step must succeed: createDevice must return 1 and createEffectBinding must return 0.
  // Otherwise the partial state is deleted and sharedApp stays null.
  if (!made->mainWindow || createDevice(made) != 1 ||
      createEffectBinding(&made->effect, made->device, instance) != 0) {
    delete made;
    return;
  }
  // Identity view and projection make world-view-projection the identity, so quad positions are
  // clip coordinates.
  setInitialConstants(&made->effect, &kIdentityMatrix);
  D3DXMatrixIdentity(&made->effect.view);
  D3DXMatrixIdentity(&made->effect.projection);
  updateWorldViewProjection(&made->effect);
  sharedApp = made;
}

void RenderTest::TearDownTestSuite() {
  if (sharedApp) {
    // The window handle is taken out before the state is deleted, and the window is destroyed
    // afterwards.
    HWND window = sharedApp->mainWindow;
    delete sharedApp;
    DestroyWindow(window);
  }
  sharedApp = nullptr;
}

void RenderTest::SetUp() {
  ASSERT_NE(sharedApp, nullptr) << "the device or the effect binding could not be made";
}

AppState* RenderTest::app() { return sharedApp; }

void RenderTest::beginFrame(D3DCOLOR background) {
  // Depth is cleared to 1.0, the far end, before the scene begins.
  device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0);
  device()->BeginScene();
}

Image RenderTest::endFrame() {
  device()->EndScene();
  return imageOf(d3d9::readBackBuffer(device()));
}

void RenderTest::setElement(int element, const D3DXMATRIX& matrix) {
  effect()->effectObject->SetMatrix(effect()->blendMatrixHandles[element], &matrix);
}

}  // namespace tolvanne::test
