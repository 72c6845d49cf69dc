// Rendering at a size other than the device's own. The system draws in the device's
// coordinates (its presentation parameters' back buffer, 800 x 600); the render target
// may be larger, and of another shape. The device's picture then lies centred in the
// target at the largest size that keeps its aspect, with black bars beside or above and
// below it, and everything the device draws is scaled into it: viewports, clears and the
// pixel-centre conventions. Free of any graphics API.
#pragma once

namespace tolvanne::d3d9 {

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool operator==(const PixelRect&) const = default;
};

struct RenderMapping {
  int deviceWidth = 0;  // the device's coordinates
  int deviceHeight = 0;
  int targetWidth = 0;  // the render target's pixels
  int targetHeight = 0;
  PixelRect picture;    // where the device's picture lies in the target
  double scaleX = 1.0;  // target pixels per device pixel
  double scaleY = 1.0;

  bool scaled() const { return targetWidth != deviceWidth || targetHeight != deviceHeight; }
};

// The device's picture fitted into the target: the largest size with the same aspect,
// centred (a spare odd pixel goes right or down).
RenderMapping mapRender(int deviceWidth, int deviceHeight, int targetWidth, int targetHeight);

// A rectangle of device coordinates (left, top, right, bottom) in target pixels. Edges
// map one way whatever rectangle they belong to, so adjacent rectangles stay adjacent
// and the device's whole area is the picture.
PixelRect toTarget(const RenderMapping& mapping, long left, long top, long right, long bottom);

// What the vertex stage adds to clip-space x and y, per unit of w, for a viewport of the
// given size in device coordinates: D3D9 puts pixel centres at integer coordinates, half
// a device pixel right and down of GL's, and settles a centre that lies on an edge by its
// top-left rule, for which geometry also moves 1/64 of a target pixel up and left.
struct ClipShift {
  float x = 0;
  float y = 0;
};
ClipShift pixelCentreShift(const RenderMapping& mapping, double viewportWidth,
                           double viewportHeight);

// The size devices render at, as a tool asked for it (setRenderSize in
// device_queries.h); 0 x 0 when none was asked: the device's own size.
void requestedRenderSize(int* width, int* height);

}  // namespace tolvanne::d3d9
