/*
 * Validates and orders the entries, then lays out a header, a directory and the concatenated data
 * in one byte vector, scrambling everything after the header when a key is given. Names are
 * rewritten to backslashes before sorting with comparePackNames, so the sort and the duplicate
 * check both see the stored form. Sizes are totalled before any byte is written, so an archive
 * that would be too large fails with nothing built.
 */
#include "io/pack_writer.h"

#include <algorithm>
#include <cstring>

#include "io/pack_archive.h"

namespace {

// Little-endian: 0x01020304 is pushed as 04 03 02 01.
void put32(std::vector<std::uint8_t>* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool parsePackKey(const std::string& hex, std::array<std::uint8_t, 32>* key) {
  if (hex.size() != 64) return false;
  // The high digit comes first, so "a5" gives 0xA5. A bad digit ends the loop with the key bytes
  // before it already written.
  for (std::size_t i = 0; i < 32; ++i) {
    int high = hexDigit(hex[2 * i]);
    int low = hexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    (*key)[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return true;
}

std::vector<std::uint8_t> buildArchive(std::vector<PackInput> inputs,
                                       const std::optional<std::array<std::uint8_t, 32>>& key,
                                       std::string* error) {
  for (PackInput& input : inputs) {
    if (input.name.empty() || input.name.size() >= kPackNameSize ||
        input.name.find('\0') != std::string::npos) {
      *error = "invalid entry name '" + input.name + "' (1 to 259 bytes, no zero byte)";
      return {};
    }
    std::replace(input.name.begin(), input.name.end(), '/', '\\');
  }
  std::stable_sort(inputs.begin(), inputs.end(), [](const PackInput& a, const PackInput& b) {
    return comparePackNames(a.name.c_str(), b.name.c_str()) < 0;
  });
  // Names that compare equal are adjacent after the sort, so checking neighbours finds every
  // duplicate.
  for (std::size_t i = 1; i < inputs.size(); ++i) {
    if (comparePackNames(inputs[i - 1].name.c_str(), inputs[i].name.c_str()) == 0) {
      *error = "entry name given twice: '" + inputs[i].name + "'";
      return {};
    }
  }

  std::uint64_t directorySize = 0;
  std::uint64_t dataSize = 0;
  for (const PackInput& input : inputs) {
    // A directory record holds a 4-byte name length, the name, its zero byte, a 4-byte data size
    // and a 4-byte offset, so a 3-byte name takes 16 bytes.
    directorySize += 12 + input.name.size() + 1;
    dataSize += input.data.size();
  }
  std::uint64_t total = kPackHeaderSize + directorySize + dataSize;
  if (total > 0xFFFFFFFFu || inputs.size() > 0xFFFFFFFFu) {
    *error = "archive would exceed 4 GiB";
    return {};
  }

  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(total));
  for (char c : {'P', 'A', 'C', 'K'}) out.push_back(static_cast<std::uint8_t>(c));
  put32(&out, static_cast<std::uint32_t>(inputs.size()));
  // The flag says whether a key was given. All 32 key bytes are written either way, masked with
  // kPackKeyMask, with zeros standing in when there is no key.
  put32(&out, key ? 1 : 0);
  for (int i = 0; i < 32; ++i) out.push_back((key ? (*key)[i] : 0) ^ kPackKeyMask);

  // Data starts right after the directory and follows directory order, so each offset is the
  // previous offset plus the previous entry's size.
  auto offset = static_cast<std::uint32_t>(kPackHeaderSize + directorySize);
  for (const PackInput& input : inputs) {
    put32(&out, static_cast<std::uint32_t>(input.name.size() + 1));
    out.insert(out.end(), input.name.begin(), input.name.end());
    out.push_back(0);
    put32(&out, static_cast<std::uint32_t>(input.data.size()));
    put32(&out, offset);
    offset += static_cast<std::uint32_t>(input.data.size());
  }
  for (const PackInput& input : inputs) out.insert(out.end(), input.data.begin(), input.data.end());

  // The header is left as written; only the directory and data go through descramble with the key.
  if (key) {
    descramble(key->data(), kPackHeaderSize, out.data() + kPackHeaderSize,
               out.size() - kPackHeaderSize);
  }
  return out;
}
