#include "batch/frame_plot.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "batch/frame_stats.h"
#include "frame_check/png_file.h"

namespace {

using tolvanne::framecheck::RgbaImage;
using Colour = std::array<std::uint8_t, 3>;

constexpr int kWidth = 1200;
constexpr int kHeight = 700;
constexpr int kLeft = 90;
constexpr int kRight = 230;  // the legend sits right of the plot
constexpr int kTop = 60;
constexpr int kBottom = 70;
constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr Colour kPassColours[] = {
    {31, 119, 180}, {255, 127, 14},  {44, 160, 44},   {214, 39, 40},  {148, 103, 189},
    {140, 86, 75},  {227, 119, 194}, {127, 127, 127}, {188, 189, 34}, {23, 190, 207}};
constexpr Colour kInk = {30, 30, 30};
constexpr Colour kGrid = {225, 225, 225};

struct Canvas {
  RgbaImage image{kWidth, kHeight, std::vector<std::uint8_t>(kWidth* kHeight * 4, 255)};

  void blend(int x, int y, Colour colour, float alpha) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight || alpha <= 0) return;
    std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4];
    for (int c = 0; c < 3; ++c) {
      p[c] =
          static_cast<std::uint8_t>(std::lround(p[c] + (colour[c] - p[c]) * std::min(alpha, 1.0f)));
    }
  }
  void fill(int x0, int y0, int x1, int y1, Colour colour) {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) blend(x, y, colour, 1.0f);
    }
  }
  // A line `width` pixels wide, by stepping along its longer axis.
  void line(double x0, double y0, double x1, double y1, Colour colour, int width) {
    const int steps = static_cast<int>(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
    for (int i = 0; i <= steps; ++i) {
      const double t = static_cast<double>(i) / steps;
      const int x = static_cast<int>(std::lround(x0 + (x1 - x0) * t));
      const int y = static_cast<int>(std::lround(y0 + (y1 - y0) * t));
      fill(x - width / 2, y - width / 2, x - width / 2 + width, y - width / 2 + width, colour);
    }
  }
};

// Text through FreeType; draws nothing when the font is missing.
class Text {
 public:
  Text() {
    if (FT_Init_FreeType(&library_) != 0) {
      library_ = nullptr;
      return;
    }
    if (FT_New_Face(library_, kFontPath, 0, &face_) != 0) face_ = nullptr;
  }
  ~Text() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;

  bool available() const { return face_ != nullptr; }

  int width(const std::string& text, int pixels) { return render(nullptr, text, pixels, 0, 0, {}); }

  // `align`: 0 left, 1 centre, 2 right of x; y is the baseline.
  void draw(Canvas* canvas, const std::string& text, int pixels, int x, int y, Colour colour,
            int align = 0) {
    const int w = width(text, pixels);
    render(canvas, text, pixels, x - (align == 1 ? w / 2 : align == 2 ? w : 0), y, colour);
  }

 private:
  int render(Canvas* canvas, const std::string& text, int pixels, int x, int baseline,
             Colour colour) {
    if (!face_ || FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixels)) != 0) return 0;
    int pen = x;
    for (unsigned char c : text) {
      if (FT_Load_Char(face_, c, FT_LOAD_RENDER) != 0) continue;
      const FT_GlyphSlot glyph = face_->glyph;
      if (canvas) {
        const FT_Bitmap& bitmap = glyph->bitmap;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
          for (unsigned column = 0; column < bitmap.width; ++column) {
            const std::uint8_t coverage = bitmap.buffer[row * bitmap.pitch + column];
            canvas->blend(pen + glyph->bitmap_left + static_cast<int>(column),
                          baseline - glyph->bitmap_top + static_cast<int>(row), colour,
                          coverage / 255.0f);
          }
        }
      }
      pen += static_cast<int>(glyph->advance.x >> 6);
    }
    return pen - x;
  }

  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

std::string number(double value, double step) {
  char text[32];
  std::snprintf(text, sizeof text, step < 1 ? "%.1f" : "%.0f", value);
  return text;
}

}  // namespace

double tickStep(double span, int wanted) {
  if (span <= 0 || wanted < 1) return 1;
  const double raw = span / wanted;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= raw) return factor * power;
  }
  return 10 * power;
}

bool writeFramePlot(const std::string& path, const RunRecord& run, std::string* warning,
                    std::string* error) {
  Canvas canvas;
  Text text;
  if (!text.available())
    *warning = std::string("no font at ") + kFontPath + "; the plot has no text";

  std::vector<double> all;
  double longestS = 33.5;
  for (const PassRecord& pass : run.passes) {
    all.insert(all.end(), pass.frameMs.begin(), pass.frameMs.end());
    double sum = 0;
    for (double ms : pass.frameMs) sum += ms;
    longestS = std::max(longestS, sum / 1000.0);
  }
  // Outliers (the first frame, a stall) would flatten the rest: above three times the
  // 99th percentile they are drawn at the top edge and counted in the title.
  const double p99 = framePercentile(all, 99);
  const double slowest = all.empty() ? 1.0 : *std::max_element(all.begin(), all.end());
  double topMs = slowest > 3 * p99 ? 1.5 * p99 : slowest * 1.05;
  if (topMs <= 0) topMs = 1;
  const double yStep = tickStep(topMs, 8);
  topMs = std::ceil(topMs / yStep) * yStep;
  const double xStep = tickStep(longestS, 10);
  const double rightS = std::ceil(longestS / xStep) * xStep;
  const int clipped = static_cast<int>(
      std::count_if(all.begin(), all.end(), [&](double ms) { return ms > topMs; }));

  const int plotW = kWidth - kLeft - kRight;
  const int plotH = kHeight - kTop - kBottom;
  auto px = [&](double s) { return kLeft + s / rightS * plotW; };
  auto py = [&](double ms) { return kTop + plotH - std::min(ms, topMs) / topMs * plotH; };

  for (double s = 0; s <= rightS + 1e-9; s += xStep) {
    canvas.line(px(s), kTop, px(s), kTop + plotH, kGrid, 1);
    canvas.line(px(s), kTop + plotH, px(s), kTop + plotH + 6, kInk, 1);
    text.draw(&canvas, number(s, xStep), 14, static_cast<int>(px(s)), kTop + plotH + 24, kInk, 1);
  }
  for (double ms = 0; ms <= topMs + 1e-9; ms += yStep) {
    canvas.line(kLeft, py(ms), kLeft + plotW, py(ms), kGrid, 1);
    canvas.line(kLeft - 6, py(ms), kLeft, py(ms), kInk, 1);
    text.draw(&canvas, number(ms, yStep), 14, kLeft - 10, static_cast<int>(py(ms)) + 5, kInk, 2);
  }
  canvas.line(kLeft, kTop, kLeft, kTop + plotH, kInk, 2);
  canvas.line(kLeft, kTop + plotH, kLeft + plotW, kTop + plotH, kInk, 2);
  text.draw(&canvas, "pass time (s)", 16, kLeft + plotW / 2, kHeight - 18, kInk, 1);
  text.draw(&canvas, "frame time (ms)", 16, kLeft - 60, kTop - 14, kInk);
  std::string title = "Frame time against pass time: " + run.glRenderer;
  if (clipped > 0) title += "  (" + std::to_string(clipped) + " slower frames at the top edge)";
  text.draw(&canvas, title, 18, kLeft + plotW / 2, 28, kInk, 1);

  for (std::size_t i = 0; i < run.passes.size(); ++i) {
    const PassRecord& pass = run.passes[i];
    const Colour colour = kPassColours[i % std::size(kPassColours)];
    double s = 0;
    double lastX = px(0), lastY = 0;
    for (std::size_t f = 0; f < pass.frameMs.size(); ++f) {
      s += pass.frameMs[f] / 1000.0;
      const double x = px(s), y = py(pass.frameMs[f]);
      if (f > 0) canvas.line(lastX, lastY, x, y, colour, 2);
      lastX = x;
      lastY = y;
    }
    const int legendY = kTop + 10 + static_cast<int>(i) * 24;
    if (legendY + 20 > kTop + plotH) continue;  // more passes than the legend has room for
    const int legendX = kWidth - kRight + 20;
    canvas.fill(legendX, legendY, legendX + 16, legendY + 16, colour);
    std::string label = "pass " + std::to_string(pass.number) +
                        (pass.complete ? ", score " + std::to_string(pass.score) : " (incomplete)");
    text.draw(&canvas, label, 14, legendX + 24, legendY + 13, kInk);
  }
  return tolvanne::framecheck::writePng(path, canvas.image, error);
}
