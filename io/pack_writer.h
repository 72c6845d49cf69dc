// Building data archives: the directory sorted as lookups require, the data after it,
// optionally scrambled. Used by the archive tool and the content builder.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct PackInput {
  std::string name;  // '/' is stored as '\'
  std::vector<std::uint8_t> data;
};

// The bytes of an archive holding `inputs`, scrambled with `key` when one is given.
// Empty, with the reason in `*error`, when a name is empty, has 260 bytes or more,
// holds a zero byte, is given twice (letter case aside), or the archive would pass
// 4 GiB.
std::vector<std::uint8_t> buildArchive(std::vector<PackInput> inputs,
                                       const std::optional<std::array<std::uint8_t, 32>>& key,
                                       std::string* error);

// Parses 64 hexadecimal digits into a key; false for anything else.
bool parsePackKey(const std::string& hex, std::array<std::uint8_t, 32>* key);
