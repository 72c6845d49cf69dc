// Text for the pictures, drawn with FreeType: coverage masks of UTF-8 strings in a
// primary font, with a fallback font for the glyphs it lacks (Japanese).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace content {

// Anti-aliased coverage, 0..1 per pixel.
struct Coverage {
  int width = 0;
  int height = 0;
  std::vector<float> alpha;

  Coverage(int w, int h) : width(w), height(h), alpha(static_cast<std::size_t>(w) * h, 0.0f) {}
  float at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0.0f;
    return alpha[static_cast<std::size_t>(y) * width + x];
  }
};

class TextRenderer {
 public:
  // Finds the fonts (fontconfig's choice for the family, else the Debian paths); null
  // with the reason in *error when a font or FreeType is missing.
  static std::unique_ptr<TextRenderer> create(const std::string& primaryFamily,
                                              const std::string& fallbackFamily,
                                              std::string* error);
  ~TextRenderer();
  TextRenderer(const TextRenderer&) = delete;
  TextRenderer& operator=(const TextRenderer&) = delete;

  // The advance width of the text at `pixels` size.
  int measure(const std::string& utf8, int pixels);
  // Adds the text's coverage with its baseline at y, starting at x.
  void draw(Coverage* target, const std::string& utf8, int pixels, int x, int baseline);

  const std::string& primaryPath() const { return primaryPath_; }
  const std::string& fallbackPath() const { return fallbackPath_; }

 private:
  TextRenderer() = default;
  struct State;
  State* state_ = nullptr;
  std::string primaryPath_;
  std::string fallbackPath_;
};

// The code points of a UTF-8 string.
std::vector<char32_t> decodeUtf8(const std::string& text);

}  // namespace content
