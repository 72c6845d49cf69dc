// Scene load time against file size: scenes of meshes and textures, made with the
// scene writer, read from memory and from a file on a headless device.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/win32/win32.h"
#include "scene/motion_evaluation.h"
#include "scene/scene_loader.h"
#include "tools/scene_writer/memory_stream.h"
#include "tools/scene_writer/scene_writer.h"

namespace {

// Makes the device once, on first use, through a function-local static, so every benchmark shares
// it. A failure at any step leaves it null for the whole run, and each benchmark then skips. The
// setenv call passes 0 for overwrite, so an SDL_VIDEODRIVER the caller already set is kept.
IDirect3DDevice9* headlessDevice() {
  static IDirect3DDevice9* device = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "PERFSCENE";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, "PERFSCENE", "perf", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                                  nullptr, nullptr);
    // A null window skips the Direct3D object, and a null Direct3D object skips the device, so
    // either failure ends as a null device.
    IDirect3D9* direct3D = window ? Direct3DCreate9(D3D_SDK_VERSION) : nullptr;
    // Starts at null, so a CreateDevice call that writes no device makes the lambda return null.
    IDirect3DDevice9* created = nullptr;
    if (direct3D != nullptr) {
      D3DPRESENT_PARAMETERS params = {};
      params.BackBufferWidth = 64;
      params.BackBufferHeight = 64;
      params.BackBufferFormat = D3DFMT_X8R8G8B8;
      params.BackBufferCount = 1;
      params.SwapEffect = D3DSWAPEFFECT_DISCARD;
      params.hDeviceWindow = window;
      params.Windowed = TRUE;
      params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
      direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                             D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &created);
    }
    return created;
  }();
  return device;
}

// About `megabytes` MiB: layers of 1 000-vertex meshes, one 256 x 256 texture per
// eight meshes, and a motion with 20 keys per channel per layer.
std::vector<std::uint8_t> sceneOfSize(int megabytes) {
  // The estimated bytes of one mesh: 1000 vertices at 80 bytes each, plus 3000 16-bit indices,
  // which is 6 bytes per vertex, for 86 000 bytes in all.
  const int meshBytes = 1000 * 80 + 1000 * 6;
  // Each mesh also carries an eighth of a 256 x 256 RGBA texture (32 768 bytes), so one mesh costs
  // 118 768 bytes. For 4 MiB that gives 4 194 304 / 118 768 = 35 meshes, and for 1 MiB it gives 8.
  // The int product holds for the registered sizes up to 64 MiB.
  const int meshes = megabytes * (1 << 20) / (meshBytes + 256 * 256 * 4 / 8);
  // Rounds up, so 35 meshes make 5 layers and 8 meshes make 1.
  const int layers = (meshes + 7) / 8;
  std::vector<MeshVertex> vertices(1000);
  for (int i = 0; i < 1000; ++i)
    vertices[i] = MeshVertex{{float(i), 0, 0}, {}, {1, 1, 1, 1}, {}, {}, {1}};
  std::vector<std::uint16_t> indices(3000);
  // Each index is below 1000, so it points at a real vertex; the 3000 indices walk the 1000
  // vertices three times.
  for (int i = 0; i < 3000; ++i) indices[i] = static_cast<std::uint16_t>(i % 1000);
  std::vector<EnvelopeKey> keys(20);
  // Twenty keys 1700 apart, so the last one sits at 32 300.
  for (int i = 0; i < 20; ++i) keys[i] = EnvelopeKey{float(i), i * 1700, kShapeLinear, {}};
  const std::vector<std::uint8_t> texels(256 * 256 * 4, 0x80);

  SceneWriter w = beginScene();
  // Each group opens with its chunk count, which matches the loop after it: surfaces, then
  // motions, then layers, in that order.
  writeValue(&w, kTagSrfn, static_cast<std::uint32_t>(layers));
  for (int s = 0; s < layers; ++s) {
    beginChunk(&w, kTagSurf);
    writeTexture(&w, kTagTex, 256, 256, texels);
    endChunk(&w);
  }
  writeValue(&w, kTagMotn, static_cast<std::uint32_t>(layers));
  for (int m = 0; m < layers; ++m) {
    beginChunk(&w, kTagMoti);
    // Every envelope tag gets the same 20 keys.
    for (std::uint32_t tag : kEnvelopeTags) writeEnvelope(&w, tag, keys, 1, 1);
    endChunk(&w);
  }
  writeValue(&w, kTagLyrn, static_cast<std::uint32_t>(layers));
  for (int l = 0; l < layers; ++l) {
    beginChunk(&w, kTagLyer);
    writeValue(&w, kTagLmno, static_cast<std::uint32_t>(l), 2);
    // Every layer holds 8 meshes except the last, which takes the remainder. For 35 meshes, layers
    // 0 to 3 hold 8 each and layer 4 holds 35 - 32 = 3.
    const int here = l + 1 < layers ? 8 : meshes - 8 * l;
    writeValue(&w, kTagMesn, static_cast<std::uint32_t>(here));
    for (int m = 0; m < here; ++m) writeMesh(&w, vertices, indices, static_cast<std::uint16_t>(l));
    endChunk(&w);
  }
  return finishScene(&w);
}

void BM_LoadScene_Memory(benchmark::State& state) {
  IDirect3DDevice9* device = headlessDevice();
  if (device == nullptr) return state.SkipWithError("no headless device");
  const std::vector<std::uint8_t> bytes = sceneOfSize(static_cast<int>(state.range(0)));
  SceneData scene;
  for (auto _ : state) {
    // A new stream each iteration, so each load reads the same bytes from the start.
    MemoryStream stream;
    stream.data = bytes.data();
    stream.size = bytes.size();
    if (loadSceneStream(&scene, device, MemoryStreamCallbacks, &stream) != 0) {
      return state.SkipWithError("the scene did not load");
    }
  }
  releaseScene(&scene);
  // Throughput uses the real byte size, not the nominal MiB argument.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  // The true size is reported beside the argument, since the size estimate only comes close to the
  // requested MiB.
  state.counters["file_bytes"] = double(bytes.size());
}
BENCHMARK(BM_LoadScene_Memory)->Arg(1)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_LoadScene_File(benchmark::State& state) {
  IDirect3DDevice9* device = headlessDevice();
  if (device == nullptr) return state.SkipWithError("no headless device");
  const std::vector<std::uint8_t> bytes = sceneOfSize(static_cast<int>(state.range(0)));
  // mkstemp replaces the XXXXXX with a unique name and creates the file. Only the name is kept;
  // saveScene then writes the file by path.
  char path[] = "/tmp/perf-scene-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return state.SkipWithError("cannot create a temporary file");
  close(fd);
  if (!saveScene(bytes, path)) {
    unlink(path);
    return state.SkipWithError("cannot write the temporary file");
  }
  SceneData scene;
  for (auto _ : state) {
    if (loadSceneFile(&scene, device, path) != 0) {
      // Every exit after the file exists unlinks it, so no temporary file is left behind.
      unlink(path);
      return state.SkipWithError("the scene did not load");
    }
  }
  releaseScene(&scene);
  unlink(path);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["file_bytes"] = double(bytes.size());
}
BENCHMARK(BM_LoadScene_File)->Arg(1)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main for the two benchmarks registered above.
BENCHMARK_MAIN();
