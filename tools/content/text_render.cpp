/*
 * Renders UTF-8 text into float coverage masks with FreeType. create finds a primary and a
 * fallback font file and opens both faces into State, which sits behind a pointer so the header
 * needs no FreeType types. measure and draw decode the string and pass each code point to
 * renderGlyph. renderGlyph uses the primary face when it has the glyph and the fallback otherwise,
 * sets the size and rasterises into that face's slot, which the caller reads before loading the
 * next glyph.
 */
#include "tools/content/text_render.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <filesystem>

namespace content {

namespace {

struct KnownFont {
  const char* family;
  const char* path;  // where the Debian package puts it
};

constexpr KnownFont kKnownFonts[] = {
    {"DejaVu Sans:bold", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
    {"DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
    {"DejaVu Sans Mono:bold", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"},
    {"DejaVu Serif:bold", "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf"},
    {"IPAGothic", "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"},
};

// The Debian path of a known family when it is there, else fontconfig's file for it.
std::string findFont(const std::string& family) {
  for (const KnownFont& known : kKnownFonts) {
    // A known family is used only if its file is actually present. Otherwise fc-match is asked.
    if (family == known.family && std::filesystem::exists(known.path)) return known.path;
  }
  std::string command = "fc-match -f '%{file}' '" + family + "' 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string path;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) path += buffer;
  pclose(pipe);
  // Empty output or a path that doesn't exist both give an empty string, which create reports as
  // missing.
  return std::filesystem::exists(path) ? path : std::string();
}

}  // namespace

struct TextRenderer::State {
  FT_Library library = nullptr;
  FT_Face primary = nullptr;
  FT_Face fallback = nullptr;
};

std::vector<char32_t> decodeUtf8(const std::string& text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte sets the count of continuation bytes; any lead other than 0xxxxxxx, 110xxxxx
    // or 1110xxxx takes three. For example, 0xC3 0xA9 gives (0x03 << 6) | 0x29 = U+00E9.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : 3;
    char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    // A sequence cut short at the end keeps only the bits read so far, and `i` then steps past the
    // end, which ends the loop.
    for (int k = 1; k <= extra && i + k < text.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    out.push_back(cp);
    i += 1 + extra;
  }
  return out;
}

std::unique_ptr<TextRenderer> TextRenderer::create(const std::string& primaryFamily,
                                                   const std::string& fallbackFamily,
                                                   std::string* error) {
  std::unique_ptr<TextRenderer> renderer(new TextRenderer);
  renderer->state_ = new State;
  // Every early null return destroys the renderer, whose destructor releases the library and any
  // face already opened.
  if (FT_Init_FreeType(&renderer->state_->library) != 0) {
    *error = "FreeType cannot start";
    return nullptr;
  }
  renderer->primaryPath_ = findFont(primaryFamily);
  renderer->fallbackPath_ = findFont(fallbackFamily);
  if (renderer->primaryPath_.empty() || renderer->fallbackPath_.empty()) {
    *error = "no font file for \"" +
             (renderer->primaryPath_.empty() ? primaryFamily : fallbackFamily) +
             "\" (install fonts-dejavu-core and fonts-ipafont-gothic)";
    return nullptr;
  }
  if (FT_New_Face(renderer->state_->library, renderer->primaryPath_.c_str(), 0,
                  &renderer->state_->primary) != 0 ||
      FT_New_Face(renderer->state_->library, renderer->fallbackPath_.c_str(), 0,
                  &renderer->state_->fallback) != 0) {
    *error = "FreeType cannot read " + renderer->primaryPath_ + " or " + renderer->fallbackPath_;
    return nullptr;
  }
  return renderer;
}

TextRenderer::~TextRenderer() {
  if (!state_) return;
  if (state_->primary) FT_Done_Face(state_->primary);
  if (state_->fallback) FT_Done_Face(state_->fallback);
  if (state_->library) FT_Done_FreeType(state_->library);
  delete state_;
}

namespace {

// Renders one glyph into the face's slot; the face that has it.
FT_Face renderGlyph(FT_Face primary, FT_Face fallback, char32_t cp, int pixels) {
  // Index 0 means the primary face has no glyph for this code point.
  FT_Face face = FT_Get_Char_Index(primary, cp) != 0 ? primary : fallback;
  // Both faces are shared by every size, so the size is set on each call.
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
  // On failure the glyph is skipped and adds no advance.
  if (FT_Load_Char(face, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) return nullptr;
  return face;
}

}  // namespace

int TextRenderer::measure(const std::string& utf8, int pixels) {
  long advance = 0;
  for (char32_t cp : decodeUtf8(utf8)) {
    FT_Face face = renderGlyph(state_->primary, state_->fallback, cp, pixels);
    if (face) advance += face->glyph->advance.x;
  }
  // Advances are in 26.6 fixed point, so adding 32 and shifting rounds to the nearest pixel: 1000
  // units (15.6 px) gives 16.
  return static_cast<int>((advance + 32) >> 6);
}

void TextRenderer::draw(Coverage* target, const std::string& utf8, int pixels, int x,
                        int baseline) {
  long pen = static_cast<long>(x) << 6;
  for (char32_t cp : decodeUtf8(utf8)) {
    FT_Face face = renderGlyph(state_->primary, state_->fallback, cp, pixels);
    if (!face) continue;
    FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    // The pen stays in 26.6 fixed point, so fractional advances add up and only the drawing
    // position is rounded.
    int left = static_cast<int>((pen + 32) >> 6) + slot->bitmap_left;
    int top = baseline - slot->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      for (unsigned col = 0; col < bitmap.width; ++col) {
        int px = left + static_cast<int>(col), py = top + static_cast<int>(row);
        if (px < 0 || py < 0 || px >= target->width || py >= target->height) continue;
        float value = bitmap.buffer[row * bitmap.pitch + col] / 255.0f;
        float& cell = target->alpha[static_cast<std::size_t>(py) * target->width + px];
        // Coverage is combined as a union, a + b − ab, so overlapping glyphs never exceed 1: two
        // texels at 0.5 give 0.75.
        cell = cell + value - cell * value;
      }
    }
    pen += slot->advance.x;
  }
}

}  // namespace content
