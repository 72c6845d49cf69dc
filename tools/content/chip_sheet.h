// The sheet of labels and digits that the score overlay cuts its sprites from.
#pragma once

#include <string>

#include "tools/content/scene_model.h"
#include "tools/content/text_render.h"

namespace content {

// Where the overlay takes its pieces from (left, top, right, bottom; right and bottom
// exclusive).
struct SheetRect {
  int left, top, right, bottom;
};
constexpr SheetRect kTitleLabel = {0, 0, 274, 77};
constexpr SheetRect kCornerLabel = {0, 78, 272, 172};
constexpr SheetRect kCaptionLabel = {0, 172, 91, 230};
constexpr SheetRect digitCell(int d) { return {91 + 14 * d, 172, 105 + 14 * d, 190}; }
constexpr int kSheetWidth = 274;
constexpr int kSheetHeight = 230;

// 274 x 230. Digit cells are opaque, so a digit drawn over any picture shows exactly the
// sheet's texels.
Image chipSheet(TextRenderer* latin, TextRenderer* mono, std::string* error);

// Paints anti-aliased text coverage onto an image: `fill` inside, a soft `outline`
// `outlineWidth` pixels around it.
void paintText(Image* image, const Coverage& coverage, int left, int top, Vec3 fillTop,
               Vec3 fillBottom, Vec3 outline, float outlineWidth, float outlineAlpha);

}  // namespace content
