// PNG files for tests: read captured frames, write fixture pictures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tolvanne::test {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // top row first

  const std::uint8_t* at(int x, int y) const {
    return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }
};

// Empty (0 x 0) when the file is missing or not an image.
RgbaImage readImage(const std::filesystem::path& path);
bool writePng(const std::filesystem::path& path, const RgbaImage& image);

}  // namespace tolvanne::test
