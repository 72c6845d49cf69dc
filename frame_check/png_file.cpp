/*
 * Reads and writes PNG files as tightly packed RGBA8 through libpng's simplified png_image API; on
 * failure each function returns false with a path-prefixed reason in `error` and leaves the output
 * image untouched.
 */
#include "frame_check/png_file.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace tolvanne::framecheck {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

bool readPng(const std::filesystem::path& path, RgbaImage* image, std::string* error) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    *error = path.string() + ": " + png.message;
    return false;
  }
  // Setting the format between begin and finish makes libpng convert any PNG to 8-bit RGBA, so
  // PNG_IMAGE_SIZE is width x height x 4 at the packed stride 0 used below.
  png.format = PNG_FORMAT_RGBA;
  RgbaImage read;
  read.width = static_cast<int>(png.width);
  read.height = static_cast<int>(png.height);
  read.rgba.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, read.rgba.data(), 0, nullptr)) {
    *error = path.string() + ": " + png.message;
    png_image_free(&png);
    return false;
  }
  *image = std::move(read);
  return true;
}

bool writePng(const std::filesystem::path& path, const RgbaImage& image, std::string* error) {
  // The buffer must be exactly width x height x 4 bytes, the packed stride the write assumes.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    *error = path.string() + ": no picture to write";
    return false;
  }
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    *error = "cannot write " + path.string();
    return false;
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_stdio(&png, file.get(), 0, image.rgba.data(), 0, nullptr)) {
    *error = path.string() + ": " + png.message;
    return false;
  }
  // Flushing surfaces buffered write errors that the closer's unchecked fclose would lose.
  if (std::fflush(file.get()) != 0) {
    *error = "cannot write " + path.string();
    return false;
  }
  return true;
}

}  // namespace tolvanne::framecheck
