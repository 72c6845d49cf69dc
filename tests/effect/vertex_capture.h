// Captures what a vertex program writes, vertex by vertex, with transform feedback on the
// real GL driver: the program's GLSL is linked again with the outputs recorded, given the
// uniform values of a program that the device has drawn with.
#pragma once

#include <epoxy/gl.h>

#include <string>
#include <vector>

#include "scene/scene_format.h"
#include "tests/effect/shading_reference.h"

namespace tolvanne::test {

// Runs `source` over the vertices (stream 0 `base`, stream 1 `target` when not empty) with
// the uniforms that GL program `uniformsFrom` holds. D3D9 clip space is captured: the
// device's clip-space helper is replaced by the identity. The GL bindings it touches are
// put back. Empty, with the reason in *error, on failure.
std::vector<ShadedVertex> captureVertexOutputs(const std::string& source, GLuint uniformsFrom,
                                               const std::vector<MeshVertex>& base,
                                               const std::vector<MeshVertex>& target,
                                               bool secondTexCoord, std::string* error);

}  // namespace tolvanne::test
