// The smallest content the program starts with, written as loose files: a plain
// background, a digit sheet whose digit cells have colours of their own, an empty
// scene and a second of silence.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

namespace tolvanne::test {

// The colour of digit d's cell in the sheet (r, g, b).
std::array<std::uint8_t, 3> digitColour(int digit);
constexpr std::array<std::uint8_t, 3> kBackgroundColour = {40, 60, 90};

void writeMinimalContent(const std::filesystem::path& dir);

}  // namespace tolvanne::test
