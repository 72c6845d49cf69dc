/*
 * Draws frame-time plots of one run, or of two runs, into a PNG, rasterized by hand onto an RGBA
 * buffer with text from FreeType. writeFramePlot and writeComparePlot turn passes into coloured
 * curves and legend entries. writePlot sets up the font and hands the image from drawFramePanels
 * to writePng. drawFramePanels scales both panels from all curves together before drawing grids,
 * curves and legend. A missing font only removes the text and is reported as a warning.
 */
#include "batch/frame_plot.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "batch/disturbance.h"
#include "batch/frame_stats.h"
#include "frame_check/png_file.h"

namespace {

using tolvanne::framecheck::RgbaImage;
using Colour = std::array<std::uint8_t, 3>;

// Two panels, one above the other: frame time against pass time, and the frame-time
// distribution. The legend sits right of them.
constexpr int kWidth = 1260;
constexpr int kHeight = 1100;
constexpr int kLeft = 90;
constexpr int kRight = 310;
constexpr int kPanelHeight = 420;
constexpr int kTimePanelTop = 60;
constexpr int kDistributionPanelTop = 600;
// The plotting area's width once the left axis margin and the right legend margin are taken off.
constexpr int kPlotWidth = kWidth - kLeft - kRight;
constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr Colour kPassColours[] = {
    {31, 119, 180}, {255, 127, 14},  {44, 160, 44},   {214, 39, 40},  {148, 103, 189},
    {140, 86, 75},  {227, 119, 194}, {127, 127, 127}, {188, 189, 34}, {23, 190, 207}};
constexpr Colour kBaseColour = {31, 119, 180};
constexpr Colour kNewColour = {255, 127, 14};
constexpr Colour kInk = {30, 30, 30};
constexpr Colour kGrid = {225, 225, 225};

struct Canvas {
  // Every byte set to 255 makes the canvas start as opaque white.
  RgbaImage image{kWidth, kHeight, std::vector<std::uint8_t>(kWidth* kHeight * 4, 255)};

  void blend(int x, int y, Colour colour, float alpha) {
    // Pixels outside the image are dropped, so lines and glyphs may run past the edges.
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight || alpha <= 0) return;
    std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4];
    for (int c = 0; c < 3; ++c) {
      // A linear blend toward colour, with alpha clamped to 1: white under ink value 30 at alpha
      // 0.5 gives 255 - 225 * 0.5 = 142.5, rounded to 143.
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
    // One step per pixel of the longer axis: a line from (0,0) to (10,3) gets 11 steps and 12
    // points, leaving no gaps.
    const int steps = static_cast<int>(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
    for (int i = 0; i <= steps; ++i) {
      const double t = static_cast<double>(i) / steps;
      const int x = static_cast<int>(std::lround(x0 + (x1 - x0) * t));
      const int y = static_cast<int>(std::lround(y0 + (y1 - y0) * t));
      // Fills a width-by-width square around each point: width 2 covers x-1 and x, while width 1
      // covers only x.
      fill(x - width / 2, y - width / 2, x - width / 2 + width, y - width / 2 + width, colour);
    }
  }
};

// Text through FreeType; draws nothing when the font is missing.
class Text {
 public:
  // On any FreeType failure the handles stay null, and available() then reports no text.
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

  // Measuring runs render with no canvas, so the advance sum comes from the same code that draws.
  int width(const std::string& text, int pixels) { return render(nullptr, text, pixels, 0, 0, {}); }

  // `align`: 0 left, 1 centre, 2 right of x; y is the baseline.
  void draw(Canvas* canvas, const std::string& text, int pixels, int x, int y, Colour colour,
            int align = 0) {
    const int w = width(text, pixels);
    // Centre and right alignment shift the start left by half or all of the measured width.
    render(canvas, text, pixels, x - (align == 1 ? w / 2 : align == 2 ? w : 0), y, colour);
  }

 private:
  int render(Canvas* canvas, const std::string& text, int pixels, int x, int baseline,
             Colour colour) {
    // The size is set on every call because width and draw may ask for different sizes on the same
    // face.
    if (!face_ || FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixels)) != 0) return 0;
    int pen = x;
    // Each byte is looked up as its own character code, so multi-byte UTF-8 text is not combined
    // into one glyph.
    for (unsigned char c : text) {
      if (FT_Load_Char(face_, c, FT_LOAD_RENDER) != 0) continue;
      const FT_GlyphSlot glyph = face_->glyph;
      if (canvas) {
        const FT_Bitmap& bitmap = glyph->bitmap;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
          for (unsigned column = 0; column < bitmap.width; ++column) {
            // pitch is the bitmap's row stride in bytes; each coverage value from 0 to 255 becomes
            // the blend alpha.
            const std::uint8_t coverage = bitmap.buffer[row * bitmap.pitch + column];
            canvas->blend(pen + glyph->bitmap_left + static_cast<int>(column),
                          baseline - glyph->bitmap_top + static_cast<int>(row), colour,
                          coverage / 255.0f);
          }
        }
      }
      // advance.x is in 26.6 fixed point, so shifting by 6 gives whole pixels.
      pen += static_cast<int>(glyph->advance.x >> 6);
    }
    return pen - x;
  }

  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

// Tick labels get one decimal when the step is below 1, so steps of 0.5 are not rounded to whole
// numbers.
std::string number(double value, double step) {
  char text[32];
  std::snprintf(text, sizeof text, step < 1 ? "%.1f" : "%.0f", value);
  return text;
}

// One pass's frame times in one colour; the legend is drawn apart from the curves.
struct PlotCurve {
  const std::vector<double>* frameMs = nullptr;
  Colour colour;
  int width = 2;
};

struct LegendEntry {
  std::string label;
  Colour colour;
};

// A panel's frame: grid, ticks and their labels, the axes and the axis captions.
struct PanelAxes {
  int top = 0;
  double rightValue = 0;  // the x axis runs from 0 to here
  double xStep = 1;
  double topMs = 1;
  double yStep = 1;
  std::string xCaption;
};

// Maps an axis value to a pixel column; half of rightValue lands mid-panel.
double panelX(const PanelAxes& axes, double value) {
  return kLeft + value / axes.rightValue * kPlotWidth;
}
double panelY(const PanelAxes& axes, double ms) {
  // Times above topMs are pinned to the panel's top edge, and that is how the clipped outliers are
  // drawn.
  return axes.top + kPanelHeight - std::min(ms, axes.topMs) / axes.topMs * kPanelHeight;
}

void drawPanelAxes(const PanelAxes& axes, Canvas* canvas, Text* text) {
  const int bottom = axes.top + kPanelHeight;
  // The 1e-9 slack keeps the last tick when repeated additions of xStep land a hair above
  // rightValue.
  for (double x = 0; x <= axes.rightValue + 1e-9; x += axes.xStep) {
    const double px = panelX(axes, x);
    canvas->line(px, axes.top, px, bottom, kGrid, 1);
    canvas->line(px, bottom, px, bottom + 6, kInk, 1);
    text->draw(canvas, number(x, axes.xStep), 14, static_cast<int>(px), bottom + 24, kInk, 1);
  }
  for (double ms = 0; ms <= axes.topMs + 1e-9; ms += axes.yStep) {
    const double py = panelY(axes, ms);
    canvas->line(kLeft, py, kLeft + kPlotWidth, py, kGrid, 1);
    canvas->line(kLeft - 6, py, kLeft, py, kInk, 1);
    text->draw(canvas, number(ms, axes.yStep), 14, kLeft - 10, static_cast<int>(py) + 5, kInk, 2);
  }
  // The axes are drawn after the grid so they cover its lines.
  canvas->line(kLeft, axes.top, kLeft, bottom, kInk, 2);
  canvas->line(kLeft, bottom, kLeft + kPlotWidth, bottom, kInk, 2);
  text->draw(canvas, axes.xCaption, 16, kLeft + kPlotWidth / 2, bottom + 50, kInk, 1);
  text->draw(canvas, "frame time (ms)", 16, kLeft - 60, axes.top - 14, kInk);
}

// Both panels for these curves: frame time against pass time above, and below each
// curve's frame times sorted (the share of frames at or below each time).
RgbaImage drawFramePanels(const std::string& title, const std::vector<PlotCurve>& curves,
                          const std::vector<LegendEntry>& legend, Text* text) {
  Canvas canvas;
  std::vector<double> all;
  // The time axis spans at least 33.5 s and stretches to the longest pass, measured as the sum of
  // its frame times.
  double longestS = 33.5;
  for (const PlotCurve& curve : curves) {
    all.insert(all.end(), curve.frameMs->begin(), curve.frameMs->end());
    double sum = 0;
    for (double ms : *curve.frameMs) sum += ms;
    longestS = std::max(longestS, sum / 1000.0);
  }
  // Outliers (the first frame, a stall) would flatten the rest: above three times the
  // 99th percentile they are drawn at the top edge and counted in the title.
  const double p99 = framePercentile(all, 99);
  const double slowest = all.empty() ? 1.0 : *std::max_element(all.begin(), all.end());
  // With a p99 of 20 ms and a slowest frame of 100 ms, 100 > 60 sets topMs to 30 ms; otherwise the
  // top is 5 % above the slowest frame.
  double topMs = slowest > 3 * p99 ? 1.5 * p99 : slowest * 1.05;
  if (topMs <= 0) topMs = 1;
  const double yStep = tickStep(topMs, 8);
  // Rounding up to a whole step puts a tick on the top edge: 30 ms with step 5 stays 30, and 31 ms
  // would become 35.
  topMs = std::ceil(topMs / yStep) * yStep;
  // Counted after rounding, so only frames above the final top edge are reported.
  const int clipped = static_cast<int>(
      std::count_if(all.begin(), all.end(), [&](double ms) { return ms > topMs; }));

  PanelAxes time;
  time.top = kTimePanelTop;
  time.xStep = tickStep(longestS, 10);
  time.rightValue = std::ceil(longestS / time.xStep) * time.xStep;
  time.topMs = topMs;
  time.yStep = yStep;
  time.xCaption = "pass time (s)";
  // The distribution panel copies the time panel's y scale, so a given frame time sits at the same
  // height in both panels.
  PanelAxes distribution = time;
  distribution.top = kDistributionPanelTop;
  distribution.rightValue = 100;
  distribution.xStep = 10;
  distribution.xCaption = "frames at or below the frame time (%)";
  drawPanelAxes(time, &canvas, text);
  drawPanelAxes(distribution, &canvas, text);

  std::string heading = title;
  if (clipped > 0) heading += "  (" + std::to_string(clipped) + " slower frames at the top edge)";
  text->draw(&canvas, heading, 18, kLeft + kPlotWidth / 2, 28, kInk, 1);
  text->draw(&canvas, "Frame-time distribution: each pass's frame times from the fastest", 18,
             kLeft + kPlotWidth / 2, kDistributionPanelTop - 32, kInk, 1);

  for (const PlotCurve& curve : curves) {
    const std::vector<double>& frames = *curve.frameMs;
    double s = 0;
    // Each frame is plotted at the pass time when it ends. The first frame only sets the starting
    // point, because lines are drawn only for f > 0.
    double lastX = panelX(time, 0), lastY = 0;
    for (std::size_t f = 0; f < frames.size(); ++f) {
      s += frames[f] / 1000.0;
      const double x = panelX(time, s), y = panelY(time, frames[f]);
      if (f > 0) canvas.line(lastX, lastY, x, y, curve.colour, curve.width);
      lastX = x;
      lastY = y;
    }
    std::vector<double> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t f = 0; f < sorted.size(); ++f) {
      // The (f+1)-th fastest of n frames sits at (f+1)/n of 100 %, so 4 frames land at 25, 50, 75
      // and 100.
      const double share = 100.0 * static_cast<double>(f + 1) / static_cast<double>(sorted.size());
      const double x = panelX(distribution, share), y = panelY(distribution, sorted[f]);
      if (f > 0) canvas.line(lastX, lastY, x, y, curve.colour, curve.width);
      lastX = x;
      lastY = y;
    }
  }

  const int legendX = kWidth - kRight + 20;
  for (std::size_t i = 0; i < legend.size(); ++i) {
    const int legendY = kTimePanelTop + 10 + static_cast<int>(i) * 24;
    // Legend rows are 24 pixels apart.
    if (legendY + 20 > kHeight) break;  // more entries than the legend has room for
    canvas.fill(legendX, legendY, legendX + 16, legendY + 16, legend[i].colour);
    text->draw(&canvas, legend[i].label, 14, legendX + 24, legendY + 13, kInk);
  }
  return canvas.image;
}

std::string passLabel(const PassRecord& pass) {
  return "pass " + std::to_string(pass.number) +
         (pass.complete ? ", score " + std::to_string(pass.score) : " (incomplete)") +
         (passDisturbed(pass) ? ", disturbed" : "");
}

bool writePlot(const std::string& path, const std::string& title,
               const std::vector<PlotCurve>& curves, const std::vector<LegendEntry>& legend,
               std::string* warning, std::string* error) {
  Text text;
  // A missing font still lets the plot be written, without text, and produces only a warning.
  if (!text.available())
    *warning = std::string("no font at ") + kFontPath + "; the plot has no text";
  return tolvanne::framecheck::writePng(path, drawFramePanels(title, curves, legend, &text), error);
}

}  // namespace

// Rounds span/wanted up to the next 1, 2 or 5 times a power of ten: span 33.5 with wanted 10 gives
// raw 3.35, power 1 and step 5, so about wanted ticks fit.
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
  std::vector<PlotCurve> curves;
  std::vector<LegendEntry> legend;
  for (std::size_t i = 0; i < run.passes.size(); ++i) {
    // Colours cycle through the ten entries, so the eleventh pass repeats the first pass's colour.
    const Colour colour = kPassColours[i % std::size(kPassColours)];
    curves.push_back({&run.passes[i].frameMs, colour});
    legend.push_back({passLabel(run.passes[i]), colour});
  }
  return writePlot(path, "Frame time against pass time: " + run.glRenderer, curves, legend, warning,
                   error);
}

bool writeComparePlot(const std::string& path, const RunRecord& base, const std::string& baseName,
                      const RunRecord& next, const std::string& nextName, std::string* warning,
                      std::string* error) {
  std::vector<PlotCurve> curves;
  std::vector<LegendEntry> legend;
  // Each run's passes share one colour and are drawn 1 pixel wide. The legend lists the run's
  // name, then its passes indented beneath it.
  for (const auto& [run, name, colour] :
       {std::tuple{&base, &baseName, kBaseColour}, std::tuple{&next, &nextName, kNewColour}}) {
    legend.push_back({*name, colour});
    for (const PassRecord& pass : run->passes) {
      curves.push_back({&pass.frameMs, colour, 1});
      legend.push_back({"  " + passLabel(pass), colour});
    }
  }
  return writePlot(path, "Frame time against pass time: base (blue), new (orange)", curves, legend,
                   warning, error);
}
