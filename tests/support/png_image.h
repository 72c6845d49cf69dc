// PNG files for tests: read captured frames, write fixture pictures.
#pragma once

#include <filesystem>

#include "frame_check/rgba_image.h"

namespace tolvanne::test {

using RgbaImage = tolvanne::framecheck::RgbaImage;

// Empty (0 x 0) when the file is missing or not an image.
RgbaImage readImage(const std::filesystem::path& path);
bool writePng(const std::filesystem::path& path, const RgbaImage& image);

}  // namespace tolvanne::test
