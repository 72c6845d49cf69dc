/*
 * Serialises a SceneDef into the scene file through SceneWriter chunks and supplies the small
 * constructors the content builders use: envelope keys, constant channels and Image pixel access.
 * writeSceneFile emits count-prefixed sections in a fixed order: cameras, two lights, surfaces,
 * motions and then layers. Motions are written in index order, so the motion indices stored in
 * layers, links, bones and parents line up with their positions in the file. countScene sums
 * meshes, vertices and triangles, and separately the triangles of drawn layers.
 */
#include "tools/content/scene_model.h"

#include <cstring>

#include "platform/d3dx9/d3dx9_math.h"
#include "scene/scene_format.h"
#include "tools/scene_writer/scene_writer.h"

namespace content {

namespace {

std::uint8_t toByte(float v) {
  // Clamps to 0..1 and rounds to the nearest byte: 1.0 gives 255 and 0.5 gives 128.
  return static_cast<std::uint8_t>(clampf(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// The local matrix of a motion for the given channel values, as motion evaluation forms
// it: pivot, scale, rotation, position.
D3DXMATRIX localMatrix(const MotionDef& motion, const float* values) {
  // D3DX multiplies row vectors, so the product pivot·scale·rotation·position applies the pivot
  // offset first; yaw comes from kRotY, pitch from kRotX and roll from kRotZ.
  D3DXMATRIX pivot, scale, rotation, position, result;
  D3DXMatrixTranslation(&pivot, -motion.pivot.x, -motion.pivot.y, -motion.pivot.z);
  D3DXMatrixScaling(&scale, values[kSclX], values[kSclY], values[kSclZ]);
  D3DXMatrixRotationYawPitchRoll(&rotation, values[kRotY], values[kRotX], values[kRotZ]);
  D3DXMatrixTranslation(&position, values[kPosX], values[kPosY], values[kPosZ]);
  D3DXMatrixMultiply(&result, &pivot, &scale);
  D3DXMatrixMultiply(&result, &result, &rotation);
  D3DXMatrixMultiply(&result, &result, &position);
  return result;
}

// Walks from the motion up its parents, building child-to-world from each rest pose, and returns
// the inverse; the walk stops once an index is out of range or after 64 steps, so a cycle in
// parents cannot loop forever.
D3DXMATRIX inverseRest(const SceneDef& scene, std::size_t index) {
  D3DXMATRIX chain = kIdentityMatrix;
  std::size_t q = index;
  for (int depth = 0; depth < 64 && q < scene.motions.size(); ++depth) {
    const MotionDef& m = scene.motions[q];
    D3DXMATRIX local = localMatrix(m, m.rest);
    D3DXMatrixMultiply(&chain, &chain, &local);
    q = m.parent;
  }
  D3DXMATRIX inverse;
  D3DXMatrixInverse(&inverse, nullptr, &chain);
  return inverse;
}

void writeSurface(SceneWriter* w, const SurfaceDef& s) {
  beginChunk(w, kTagSurf);
  writeName(w, s.name);
  writeValue(w, kTagStyp, s.shadingType);
  writeValue(w, kTagBldm, s.blendMode);
  writeFloats(w, kTagDiff, {s.diffuse.r, s.diffuse.g, s.diffuse.b, s.diffuse.a});
  writeFloatValue(w, kTagEmsv, s.emissive);
  writeFloatValue(w, kTagSpec, s.specular);
  writeFloatValue(w, kTagPowr, s.specularPower);
  writeValue(w, kTagSide, s.doubleSided ? 1u : 0u);
  // The texture and the toon ramp are written only when set.
  if (s.texture) {
    writeTexture(w, kTagTex, s.texture->width, s.texture->height, s.texture->bgra);
  }
  if (s.toonRamp) {
    writeTexture(w, kTagTtex, s.toonRamp->width, s.toonRamp->height, s.toonRamp->bgra);
  }
  writeFloats(w, kTagEdgc, {s.edgeColor.r, s.edgeColor.g, s.edgeColor.b, s.edgeColor.a});
  writeFloatValue(w, kTagEdgs, s.edgeSize);
  endChunk(w);
}

// Fills out[0..2] with the minimum and out[3..5] with the maximum corner over every vertex of
// every mesh; the first vertex seeds both, and a layer with no vertices writes all zeros.
void bounds(const LayerDef& layer, float* out) {
  bool any = false;
  for (const MeshDef& m : layer.meshes) {
    for (const MeshVertex& v : m.mesh.vertices) {
      for (int k = 0; k < 3; ++k) {
        if (!any || v.position[k] < out[k]) out[k] = v.position[k];
        if (!any || v.position[k] > out[3 + k]) out[3 + k] = v.position[k];
      }
      any = true;
    }
  }
  if (!any) std::memset(out, 0, 6 * sizeof(float));
}

void writeLayer(SceneWriter* w, const LayerDef& layer) {
  beginChunk(w, kTagLyer);
  writeName(w, layer.name);
  float box[6];
  bounds(layer, box);
  writeFloats(w, kTagBbox, box, 6);
  writeValue(w, kTagShow, 1);
  writeValue(w, kTagMesn, static_cast<std::uint32_t>(layer.meshes.size()));
  for (const MeshDef& m : layer.meshes) writeMesh(w, m.mesh.vertices, m.mesh.indices, m.surface);
  // The bone block, count included, is written only when the layer has bones.
  if (!layer.bones.empty()) {
    writeValue(w, kTagBonn, static_cast<std::uint32_t>(layer.bones.size()));
    for (const BoneDef& b : layer.bones) {
      beginChunk(w, kTagBone);
      writeName(w, b.name);
      writeFloats(w, kTagRstp, {b.restPosition.x, b.restPosition.y, b.restPosition.z});
      writeFloats(w, kTagRstd, {b.restDirection.x, b.restDirection.y, b.restDirection.z});
      writeFloats(w, kTagRstl, {b.restLength});
      writeIndex(w, kTagMtno, b.motion);
      endChunk(w);
    }
  }
  writeValue(w, kTagLmno, layer.motion, 2);
  writeValue(w, kTagLvsc, layer.slot, 2);
  writeValue(w, kTagMotn, static_cast<std::uint32_t>(layer.links.size()));
  for (const LinkDef& link : layer.links) {
    // The links chunk uses kTagMtno both as its own tag and for the motion value inside it.
    beginChunk(w, kTagMtno);
    writeValue(w, kTagMtno, link.motion, 2);
    writeValue(w, kTagVscn, link.slot, 2);
    endChunk(w);
  }
  endChunk(w);
}

void writeMotion(SceneWriter* w, const SceneDef& scene, std::size_t index) {
  const MotionDef& m = scene.motions[index];
  beginChunk(w, kTagMoti);
  // The pivot is written only when it is not at the origin, and the parent only when one is set.
  if (m.pivot.x != 0.0f || m.pivot.y != 0.0f || m.pivot.z != 0.0f) {
    writeFloats(w, kTagPivt, {m.pivot.x, m.pivot.y, m.pivot.z});
  }
  if (m.parent != kNoIndex) writeIndex(w, kTagParn, m.parent);
  // The inverse rest matrix is written only for bind-pose motions.
  if (m.bindPose) writeMatrix(w, kTagIrmt, inverseRest(scene, index));
  for (int c = 0; c < kEnvelopeChannels; ++c) {
    const EnvelopeDef& e = m.channels[c];
    // Channels without keys are left out entirely.
    if (e.keys.empty()) continue;
    writeEnvelope(w, kEnvelopeTags[c], e.keys, e.pre, e.post);
  }
  endChunk(w);
}

}  // namespace

void Image::set(int x, int y, Rgba c) {
  // Pixels are row-major, four bytes each, in B, G, R, A order; for example, x = 2, y = 1 on a
  // 4-wide image starts at byte (4 + 2)·4 = 24.
  std::uint8_t* p = &bgra[(static_cast<std::size_t>(y) * width + x) * 4];
  p[0] = toByte(c.b);
  p[1] = toByte(c.g);
  p[2] = toByte(c.r);
  p[3] = toByte(c.a);
}

Rgba Image::get(int x, int y) const {
  const std::uint8_t* p = &bgra[(static_cast<std::size_t>(y) * width + x) * 4];
  // The inverse of set; a round trip quantises each channel to steps of 1/255.
  return {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f};
}

EnvelopeKey key(float value, std::int32_t time, std::uint16_t shape) {
  EnvelopeKey k;
  k.value = value;
  k.time = time;
  k.shape = shape;
  return k;
}

EnvelopeKey tcbKey(float value, std::int32_t time, float tension, float continuity, float bias) {
  // TCB keys use shape 0, with tension, continuity and bias in params 0 to 2.
  EnvelopeKey k = key(value, time, 0);
  k.params[0] = tension;
  k.params[1] = continuity;
  k.params[2] = bias;
  return k;
}

EnvelopeKey hermiteKey(float value, std::int32_t time, float inTangent, float outTangent,
                       std::uint16_t shape) {
  EnvelopeKey k = key(value, time, shape);
  // The tangents go in params 3 and 4, leaving 0 to 2 at their defaults.
  k.params[3] = inTangent;
  k.params[4] = outTangent;
  return k;
}

EnvelopeKey bezierKey(float value, std::int32_t time, float handleTime, float inValue,
                      float outValue) {
  // Bezier keys use shape 5; note the stored order differs from the argument order: params[1]
  // takes inValue, params[2] handleTime and params[3] outValue.
  EnvelopeKey k = key(value, time, 5);
  k.params[1] = inValue;
  k.params[2] = handleTime;
  k.params[3] = outValue;
  return k;
}

EnvelopeDef constant(float value) {
  EnvelopeDef e;
  // A single key at time 0 with shape 0.
  e.keys.push_back(key(value, 0, 0));
  return e;
}

std::vector<std::uint8_t> writeSceneFile(const SceneDef& scene) {
  SceneWriter w = beginScene();

  writeValue(&w, kTagCamn, static_cast<std::uint32_t>(scene.cameras.size()));
  for (const CameraDef& c : scene.cameras) {
    beginChunk(&w, kTagCam);
    writeName(&w, c.name);
    writeFloatValue(&w, kTagFovy, c.fieldOfView);
    writeValue(&w, kTagMtno, c.motion);
    endChunk(&w);
  }

  // The two lights of the baked lighting; the system keeps only their number, and the
  // chunks inside the first are names that readers pass over.
  writeValue(&w, kTagLitn, 2);
  // The name bytes include a terminating zero.
  std::vector<std::uint8_t> sunName = {'S', 'u', 'n', 0};
  writeLight(&w, {{kTagName, sunName}});
  // The second light carries no inner chunks.
  writeLight(&w);

  writeValue(&w, kTagSrfn, static_cast<std::uint32_t>(scene.surfaces.size()));
  for (const SurfaceDef& s : scene.surfaces) writeSurface(&w, s);

  writeValue(&w, kTagMotn, static_cast<std::uint32_t>(scene.motions.size()));
  for (std::size_t i = 0; i < scene.motions.size(); ++i) writeMotion(&w, scene, i);

  writeValue(&w, kTagLyrn, static_cast<std::uint32_t>(scene.layers.size()));
  for (const LayerDef& layer : scene.layers) writeLayer(&w, layer);

  return finishScene(&w);
}

SceneTotals countScene(const SceneDef& scene) {
  // Layers counted in every total but left out of drawnTriangles: the helper layers that
  // buildHelpers fills, 31, and the spare orb target at 32.
  static constexpr int kUndrawn[] = {23, 26, 27, 28, 31, 32};
  SceneTotals totals;
  totals.layers = static_cast<std::uint32_t>(scene.layers.size());
  for (std::size_t i = 0; i < scene.layers.size(); ++i) {
    bool drawn = true;
    for (int u : kUndrawn) drawn = drawn && static_cast<int>(i) != u;
    for (const MeshDef& m : scene.layers[i].meshes) {
      ++totals.meshes;
      totals.vertices += m.mesh.vertexCount();
      totals.triangles += m.mesh.triangleCount();
      if (drawn) totals.drawnTriangles += m.mesh.triangleCount();
    }
  }
  return totals;
}

}  // namespace content
