#version 450
#extension GL_GOOGLE_include_directive : require
// Pre-transformed vertices (FVF 0x144): screen-space x, y (pixels of the render target),
// depth z and rhw to clip space.
#include "device_push.glsl"

layout(location = 0) in vec4 tv_POSITION0;
layout(location = 2) in vec4 tv_COLOR0;
layout(location = 3) in vec2 tv_TEXCOORD0;
layout(location = 0) out vec4 tv_OutDiffuse;
layout(location = 1) out vec2 tv_OutTexCoord0;

vec4 tv_fromD3DClip(vec4 position);

void main() {
  float w = tv_POSITION0.w != 0.0 ? 1.0 / tv_POSITION0.w : 1.0;
  vec2 ndc = vec2(2.0 * (tv_POSITION0.x - tv_Viewport.x) / tv_Viewport.z - 1.0,
                  1.0 - 2.0 * (tv_POSITION0.y - tv_Viewport.y) / tv_Viewport.w);
  gl_Position = tv_fromD3DClip(vec4(ndc * w, tv_POSITION0.z * w, w));
  tv_OutDiffuse = tv_COLOR0;
  tv_OutTexCoord0 = tv_TEXCOORD0;
}

#include "device_vertex.glsl"
