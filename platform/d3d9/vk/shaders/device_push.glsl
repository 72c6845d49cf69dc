// The device's push constants, shared by the vertex and the pixel stage (one range for
// both stages in the pipeline layout).
#ifndef TV_DEVICE_PUSH
#define TV_DEVICE_PUSH
layout(push_constant, std430) uniform tv_Device {
  vec4 tv_Viewport;     // x, y, width, height in the device's pixels
  vec4 tv_PixelShift;   // clip-space x and y per unit of w that move pixel centres
  ivec4 tv_ColorStage;  // texture stage 0: D3DTOP operation, argument 1, argument 2
  ivec4 tv_AlphaStage;
};
#endif
