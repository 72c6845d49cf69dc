// Small scene files for the loader tests, built with the scene writer, and a way to
// read them from memory.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/scene_loader.h"
#include "tools/scene_writer/memory_stream.h"
#include "tools/scene_writer/scene_writer.h"

namespace tolvanne::test {

// Reads `bytes` through MemoryStreamCallbacks into `scene`: loadSceneStream's result.
inline int loadBytes(IDirect3DDevice9* device, const std::vector<std::uint8_t>& bytes,
                     SceneData* scene, SceneReadStatus* status = nullptr) {
  MemoryStream stream;
  stream.data = bytes.data();
  stream.size = bytes.size();
  return loadSceneStream(scene, device, MemoryStreamCallbacks, &stream, status);
}

// n vertices whose position x is their index.
inline std::vector<MeshVertex> vertices(int n) {
  std::vector<MeshVertex> out(n);
  for (int i = 0; i < n; ++i) {
    out[i] = {};
    out[i].position[0] = float(i);
    out[i].color[3] = 1;
  }
  return out;
}

// One surface, one layer with one mesh of `vertexCount` vertices and the given indices,
// drawn with surface 0 and following no motion.
inline void writeOneMeshLayer(SceneWriter* w, int vertexCount,
                              const std::vector<std::uint16_t>& indices) {
  writeValue(w, kTagSrfn, 1);
  beginChunk(w, kTagSurf);
  endChunk(w);
  writeValue(w, kTagLyrn, 1);
  beginChunk(w, kTagLyer);
  writeValue(w, kTagLmno, kNoIndex, 2);
  writeValue(w, kTagMesn, 1);
  writeMesh(w, vertices(vertexCount), indices, 0);
  endChunk(w);
}

}  // namespace tolvanne::test
