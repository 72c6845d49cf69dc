#version 450
// Each pixel (all its samples) takes the single-sample depth image's depth.
layout(set = 1, binding = 0) uniform sampler2D tv_Depth;

void main() { gl_FragDepth = texelFetch(tv_Depth, ivec2(gl_FragCoord.xy), 0).r; }
