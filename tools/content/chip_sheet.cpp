/*
 * Paints the chip sheet: a transparent BGRA picture holding a title, a corner panel with the score
 * rule, row captions and ten digit cells. Text renderers draw each label into coverage masks the
 * size of its box. paintText turns a mask into a vertical fill gradient with a soft outline and
 * composites it over the sheet with over, after any panel behind it was painted. The sheet is
 * returned only when every digit cell ends fully opaque; otherwise it comes back empty and *error
 * says why.
 */
#include "tools/content/chip_sheet.h"

#include <algorithm>
#include <cmath>

namespace content {

namespace {

// Source-over on straight, not premultiplied, colour: alpha is ta + ba(1 - ta), and each channel
// is the alpha-weighted mix divided by that alpha. Half-transparent red over opaque black gives
// alpha 1 and red 0.5. Two fully transparent colours return transparent black instead of dividing
// by zero.
Rgba over(Rgba top, Rgba bottom) {
  float a = top.a + bottom.a * (1.0f - top.a);
  if (a <= 0.0f) return {0, 0, 0, 0};
  auto channel = [&](float t, float b) { return (t * top.a + b * bottom.a * (1.0f - top.a)) / a; };
  return {channel(top.r, bottom.r), channel(top.g, bottom.g), channel(top.b, bottom.b), a};
}

// A soft rounded panel behind a label.
void paintPanel(Image* image, SheetRect r, float radius, Vec3 colour, float alpha) {
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      // Clamping the pixel centre into the box shrunk by radius leaves d at zero along the
      // straight parts and makes it the distance to the arc's centre at the corners. radius - d +
      // 0.5 then gives a one-pixel soft edge, with coverage 0.5 at exactly radius.
      float cx = std::clamp(x + 0.5f, r.left + radius, r.right - radius);
      float cy = std::clamp(y + 0.5f, r.top + radius, r.bottom - radius);
      float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
      float coverage = clampf(radius - d + 0.5f, 0.0f, 1.0f);
      if (coverage <= 0.0f) continue;
      // Darkens linearly downward, to about 0.65 on the last row.
      float shade = 1.0f - 0.35f * (y - r.top) / static_cast<float>(r.bottom - r.top);
      Rgba panel = rgba(colour * shade, alpha * coverage);
      image->set(x, y, over(panel, image->get(x, y)));
    }
  }
}

int centred(TextRenderer* text, const std::string& s, int px, int width) {
  // Uses integer division, so a leftover odd pixel goes to the right, and a label wider than width
  // gets a negative offset.
  return (width - text->measure(s, px)) / 2;
}

}  // namespace

void paintText(Image* image, const Coverage& coverage, int left, int top, Vec3 fillTop,
               Vec3 fillBottom, Vec3 outline, float outlineWidth, float outlineAlpha) {
  const int reach = static_cast<int>(std::ceil(outlineWidth)) + 1;
  for (int y = 0; y < coverage.height; ++y) {
    for (int x = 0; x < coverage.width; ++x) {
      float halo = 0.0f;
      for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
          float d = std::sqrt(static_cast<float>(dx * dx + dy * dy));
          // The outline is at full strength up to outlineWidth and falls to zero one pixel beyond
          // it: with 2.5, a neighbour 3 pixels away counts half.
          float falloff = clampf(outlineWidth + 1.0f - d, 0.0f, 1.0f);
          halo = std::max(halo, coverage.at(x + dx, y + dy) * falloff);
        }
      }
      float c = coverage.at(x, y);
      if (halo <= 0.0f && c <= 0.0f) continue;
      // The gradient runs over the mask's rows, not the glyph's; max(1, ...) keeps a one-row mask
      // from dividing by zero.
      float t = static_cast<float>(y) / std::max(1, coverage.height - 1);
      Rgba fill = rgba(lerp(fillTop, fillBottom, t), c);
      Rgba ring = rgba(outline, halo * outlineAlpha);
      int px = left + x, py = top + y;
      if (px < 0 || py < 0 || px >= image->width || py >= image->height) continue;
      // The fill goes over its outline, and the pair goes over what the sheet already holds.
      image->set(px, py, over(over(fill, ring), image->get(px, py)));
    }
  }
}

Image chipSheet(TextRenderer* latin, TextRenderer* mono, std::string* error) {
  Image sheet;
  sheet.width = kSheetWidth;
  sheet.height = kSheetHeight;
  sheet.bgra.assign(static_cast<std::size_t>(kSheetWidth) * kSheetHeight * 4, 0);
  const Vec3 ink = {0.04f, 0.02f, 0.10f};

  // Title: the name, and what it is in Japanese beneath.
  {
    const int w = kTitleLabel.right - kTitleLabel.left, h = kTitleLabel.bottom - kTitleLabel.top;
    Coverage name(w, h), subtitle(w, h);
    latin->draw(&name, "TOLVANNE", 40, 6, 42);
    latin->draw(&subtitle, "浮遊島ベンチマーク", 18, 9, 67);
    paintText(&sheet, name, kTitleLabel.left, kTitleLabel.top, {1.0f, 0.93f, 0.62f},
              {1.0f, 0.52f, 0.42f}, ink, 2.5f, 0.8f);
    paintText(&sheet, subtitle, kTitleLabel.left, kTitleLabel.top, {0.86f, 0.84f, 1.0f},
              {0.74f, 0.70f, 0.98f}, ink, 2.0f, 0.75f);
  }

  // Bottom right: how the score is made and how to leave.
  {
    const SheetRect r = kCornerLabel;
    const int w = r.right - r.left, h = r.bottom - r.top;
    paintPanel(&sheet, {r.left + 24, r.top + 6, r.right - 2, r.bottom - 4}, 8.0f,
               {0.08f, 0.05f, 0.16f}, 0.62f);
    Coverage lines(w, h), keys(w, h);
    const std::string first = "スコア＝平均フレームレート×100";
    const std::string second = "SCORE = 100 × MEAN FPS";
    const std::string third = "Esc キーで終了";
    // Right-aligned: each line ends a fixed margin short of the box's right edge.
    latin->draw(&lines, first, 15, w - 10 - latin->measure(first, 15), 30);
    latin->draw(&lines, second, 12, w - 12 - latin->measure(second, 12), 52);
    latin->draw(&keys, third, 16, w - 12 - latin->measure(third, 16), 78);
    paintText(&sheet, lines, r.left, r.top, {0.95f, 0.94f, 1.0f}, {0.80f, 0.78f, 0.96f}, ink, 1.5f,
              0.6f);
    paintText(&sheet, keys, r.left, r.top, {1.0f, 0.86f, 0.55f}, {1.0f, 0.70f, 0.45f}, ink, 1.5f,
              0.6f);
  }

  // Row captions, one beside each row of digits (rows 20 pixels apart, the first
  // starting a pixel above the label).
  {
    const SheetRect r = kCaptionLabel;
    const int w = r.right - r.left, h = r.bottom - r.top;
    paintPanel(&sheet, r, 5.0f, {0.07f, 0.05f, 0.15f}, 0.78f);
    Coverage jp(w, h), en(w, h);
    const char* japanese[] = {"現在", "平均", "最高"};
    const char* english[] = {"NOW", "AVG", "BEST"};
    for (int row = 0; row < 3; ++row) {
      // Baselines fall at 14, 34 and 54; the English words sit one pixel higher.
      int base = row * 20 + 14;
      latin->draw(&jp, japanese[row], 14, w - 6 - latin->measure(japanese[row], 14), base);
      mono->draw(&en, english[row], 10, 5, base - 1);
    }
    paintText(&sheet, jp, r.left, r.top, {1.0f, 0.95f, 0.80f}, {1.0f, 0.95f, 0.80f}, ink, 1.0f,
              0.5f);
    paintText(&sheet, en, r.left, r.top, {0.62f, 0.80f, 1.0f}, {0.62f, 0.80f, 1.0f}, ink, 0.8f,
              0.4f);
  }

  // Digits: light glyphs on opaque dark cells.
  for (int d = 0; d < 10; ++d) {
    const SheetRect r = digitCell(d);
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        float t = static_cast<float>(y - r.top) / (r.bottom - r.top - 1);
        Vec3 c = lerp(Vec3{0.10f, 0.07f, 0.22f}, Vec3{0.04f, 0.03f, 0.10f}, t);
        // Darker outer columns set neighbouring cells apart.
        if (x == r.left || x == r.right - 1) c = c * 0.6f;
        sheet.set(x, y, rgba(c));
      }
    }
    Coverage glyph(14, 18);
    std::string text(1, static_cast<char>('0' + d));
    mono->draw(&glyph, text, 17, centred(mono, text, 17, 14), 15);
    paintText(&sheet, glyph, r.left, r.top, {0.80f, 1.0f, 1.0f}, {0.55f, 0.85f, 1.0f}, ink, 0.0f,
              0.0f);
  }
  // Opaque cells must stay opaque after the glyphs went over them.
  for (int d = 0; d < 10; ++d) {
    const SheetRect r = digitCell(d);
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        Rgba c = sheet.get(x, y);
        // Over an opaque pixel, alpha stays 1 in exact arithmetic; this check rejects any float
        // result below it.
        if (c.a < 1.0f) {
          *error = "a digit cell is not opaque";
          return {};
        }
      }
    }
  }
  return sheet;
}

}  // namespace content
