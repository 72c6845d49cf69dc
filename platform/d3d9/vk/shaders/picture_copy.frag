#version 450
// Each pixel (all its samples) takes the single-sample picture's pixel.
layout(set = 1, binding = 0) uniform sampler2D tv_Picture;
layout(location = 0) out vec4 tv_FragColor;

void main() { tv_FragColor = texelFetch(tv_Picture, ivec2(gl_FragCoord.xy), 0); }
