// An RGBA8 picture in memory, rows top first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvanne::framecheck {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // top row first

  const std::uint8_t* at(int x, int y) const {
    return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  }
};

}  // namespace tolvanne::framecheck
