// PNG files through libpng: RGBA8 in and out.
#pragma once

#include <filesystem>
#include <string>

#include "frame_check/rgba_image.h"

namespace tolvanne::framecheck {

// False, with the reason, when the file is missing or not a PNG picture.
bool readPng(const std::filesystem::path& path, RgbaImage* image, std::string* error);

// False, with the reason, when the file cannot be written.
bool writePng(const std::filesystem::path& path, const RgbaImage& image, std::string* error);

}  // namespace tolvanne::framecheck
