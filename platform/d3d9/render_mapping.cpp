/*
 * Fits the device's picture into a render target of another size. mapRender computes the centred,
 * aspect-keeping rectangle and its scale factors. toTarget and pixelCentreShift use that mapping
 * to convert device rectangles and pixel-centre offsets. setRenderSize stores a requested size in
 * atomics that requestedRenderSize reads back.
 */
#include "platform/d3d9/render_mapping.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/d3d9/device_queries.h"

namespace tolvanne::d3d9 {
namespace {

std::atomic<int> requestedWidth{0};
std::atomic<int> requestedHeight{0};

int edge(double scale, int offset, long coordinate) {
  // Rounded to the nearest pixel: with scale 1.8 and offset 240, coordinate 300 maps to 240 + 540
  // = 780.
  return offset + static_cast<int>(std::lround(static_cast<double>(coordinate) * scale));
}

}  // namespace

RenderMapping mapRender(int deviceWidth, int deviceHeight, int targetWidth, int targetHeight) {
  RenderMapping mapping;
  mapping.deviceWidth = deviceWidth;
  mapping.deviceHeight = deviceHeight;
  mapping.targetWidth = targetWidth;
  mapping.targetHeight = targetHeight;
  if (deviceWidth <= 0 || deviceHeight <= 0 || targetWidth <= 0 || targetHeight <= 0) {
    return mapping;
  }
  // Compared as whole numbers, so that a target of the device's own shape is filled exactly.
  const long long wide = static_cast<long long>(targetWidth) * deviceHeight;
  const long long tall = static_cast<long long>(targetHeight) * deviceWidth;
  PixelRect& picture = mapping.picture;
  // Device 800x600 into 1920x1080 gives wide 1152000 and tall 864000, so the height stays 1080.
  // The width is (864000 + 300) / 600 = 1440, x is 240 and scaleX is 1.8.
  if (wide >= tall) {
    picture.height = targetHeight;
    picture.width = static_cast<int>(
        std::min<long long>(targetWidth, (tall + deviceHeight / 2) / deviceHeight));
  } else {
    picture.width = targetWidth;
    picture.height =
        static_cast<int>(std::min<long long>(targetHeight, (wide + deviceWidth / 2) / deviceWidth));
  }
  picture.x = (targetWidth - picture.width) / 2;
  picture.y = (targetHeight - picture.height) / 2;
  mapping.scaleX = static_cast<double>(picture.width) / deviceWidth;
  mapping.scaleY = static_cast<double>(picture.height) / deviceHeight;
  return mapping;
}

PixelRect toTarget(const RenderMapping& mapping, long left, long top, long right, long bottom) {
  const int x0 = edge(mapping.scaleX, mapping.picture.x, left);
  const int y0 = edge(mapping.scaleY, mapping.picture.y, top);
  const int x1 = edge(mapping.scaleX, mapping.picture.x, right);
  const int y1 = edge(mapping.scaleY, mapping.picture.y, bottom);
  return {x0, y0, x1 - x0, y1 - y0};
}

ClipShift pixelCentreShift(const RenderMapping& mapping, double viewportWidth,
                           double viewportHeight) {
  if (viewportWidth <= 0 || viewportHeight <= 0) return {};
  // One pixel is 2 / size in normalised device coordinates.
  constexpr double kTieBreak = 1.0 / 64.0;
  // The first term is half a viewport pixel in normalised coordinates. The second takes off 1/64
  // of a target pixel, since viewportWidth * scaleX is the viewport's width in target pixels.
  const double x = 1.0 / viewportWidth - 2.0 * kTieBreak / (viewportWidth * mapping.scaleX);
  const double y = 1.0 / viewportHeight - 2.0 * kTieBreak / (viewportHeight * mapping.scaleY);
  return {static_cast<float>(x), static_cast<float>(-y)};
}

void requestedRenderSize(int* width, int* height) {
  *width = requestedWidth.load();
  *height = requestedHeight.load();
}

void setRenderSize(int width, int height) {
  const bool valid = width > 0 && height > 0;
  // A non-positive dimension clears both, which means the device's own size.
  requestedWidth = valid ? width : 0;
  requestedHeight = valid ? height : 0;
}

}  // namespace tolvanne::d3d9
