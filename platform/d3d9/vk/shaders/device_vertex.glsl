// Included at the end of every vertex program: the device's push constants and the step
// from D3D9 clip space to Vulkan's. The viewport's height is negative, so that clip-space
// y points up as in D3D9 while row 0 of the image is its top row; clip-space z is 0..w in
// both. Pixel centres move to D3D9's integer coordinates (half a pixel right and down),
// less a 1/64 pixel of the render target, so that a centre lying on a left or top edge is
// inside and one on a right or bottom edge outside whatever the driver's tie-break, as
// D3D9's top-left rule has it: the device works both out for its viewport and render size.
#include "device_push.glsl"

vec4 tv_fromD3DClip(vec4 position) {
  position.xy += tv_PixelShift.xy * position.w;
  return position;
}
