#version 450
#extension GL_GOOGLE_include_directive : require
// The fixed-function pixel stage. Stage 0 combines the diffuse colour and the texel per
// the colour and alpha operations (DISABLE, SELECTARG1, SELECTARG2, MODULATE; arguments
// DIFFUSE, CURRENT, TEXTURE, where CURRENT is the diffuse colour at stage 0); then the
// alpha test compares the final alpha, as 0..255, with the reference. The test is part of
// the pipeline: its comparison and reference are specialisation constants.
#include "device_push.glsl"

layout(location = 0) in vec4 tv_OutDiffuse;
layout(location = 1) in vec2 tv_OutTexCoord0;
layout(set = 1, binding = 0) uniform sampler2D tv_Texture0;
layout(constant_id = 0) const int tv_AlphaFunc = 8;  // D3DCMP_*; ALWAYS when the test is off
layout(constant_id = 1) const int tv_AlphaRef = 0;
layout(location = 0) out vec4 tv_FragColor;

vec4 argument(int source, vec4 diffuse, vec4 texel) {
  return (source & 15) == 2 ? texel : diffuse;
}

vec4 combine(ivec4 stage, vec4 diffuse, vec4 texel) {
  vec4 first = argument(stage.y, diffuse, texel);
  vec4 second = argument(stage.z, diffuse, texel);
  if (stage.x == 2) return first;
  if (stage.x == 3) return second;
  if (stage.x == 4) return first * second;
  return diffuse;
}

bool passes(int func, int alpha, int reference) {
  if (func == 1) return false;
  if (func == 2) return alpha < reference;
  if (func == 3) return alpha == reference;
  if (func == 4) return alpha <= reference;
  if (func == 5) return alpha > reference;
  if (func == 6) return alpha != reference;
  if (func == 7) return alpha >= reference;
  return true;
}

void main() {
  vec4 diffuse = clamp(tv_OutDiffuse, 0.0, 1.0);
  vec4 texel = texture(tv_Texture0, tv_OutTexCoord0);
  vec4 color = vec4(combine(tv_ColorStage, diffuse, texel).rgb,
                    combine(tv_AlphaStage, diffuse, texel).a);
  if (!passes(tv_AlphaFunc, int(color.a * 255.0 + 0.5), tv_AlphaRef)) discard;
  tv_FragColor = color;
}
