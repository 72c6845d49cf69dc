/*
 * Reads image files into RGBA through stb_image and writes RGBA images as PNG through
 * stb_image_write, both compiled here as static functions.
 */
#include "tests/support/png_image.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace tolvanne::test {

RgbaImage readImage(const std::filesystem::path& path) {
  RgbaImage image;
  int channels = 0;
  // Asking for 4 channels makes stb convert any file to RGBA; channels receives the file's own
  // count.
  stbi_uc* pixels = stbi_load(path.c_str(), &image.width, &image.height, &channels, 4);
  if (!pixels) return {};
  image.rgba.assign(pixels, pixels + static_cast<std::size_t>(image.width) * image.height * 4);
  stbi_image_free(pixels);
  return image;
}

bool writePng(const std::filesystem::path& path, const RgbaImage& image) {
  return stbi_write_png(path.c_str(), image.width, image.height, 4, image.rgba.data(),
                        image.width * 4) != 0;
}

}  // namespace tolvanne::test
