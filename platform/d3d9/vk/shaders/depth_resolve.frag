#version 450
// Each pixel takes the depth of the first sample of the multisampled depth image.
layout(set = 1, binding = 0) uniform sampler2DMS tv_Depth;

void main() { gl_FragDepth = texelFetch(tv_Depth, ivec2(gl_FragCoord.xy), 0).r; }
