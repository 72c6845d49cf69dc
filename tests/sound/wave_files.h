// RIFF WAVE files built in memory for the sound tests: well-formed ones from a format
// and its frames, and hostile ones chunk by chunk.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tolvanne::test {

using Bytes = std::vector<std::uint8_t>;

inline void append16(Bytes* bytes, std::uint32_t value) {
  bytes->push_back(static_cast<std::uint8_t>(value));
  bytes->push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void append32(Bytes* bytes, std::uint32_t value) {
  append16(bytes, value & 0xFFFF);
  append16(bytes, value >> 16);
}

// A chunk: tag, size (the body's unless stated otherwise), body.
inline Bytes chunk(const char* tag, const Bytes& body,
                   std::optional<std::uint32_t> statedSize = {}) {
  Bytes bytes(tag, tag + 4);
  append32(&bytes, statedSize.value_or(static_cast<std::uint32_t>(body.size())));
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

// "RIFF", size, "WAVE", then the chunks as given.
inline Bytes riffWave(const std::vector<Bytes>& chunks) {
  Bytes body = {'W', 'A', 'V', 'E'};
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  return chunk("RIFF", body);
}

struct PcmFormat {
  std::uint16_t channels = 2;
  std::uint32_t rate = 44100;
  std::uint16_t bits = 16;
  std::uint16_t tag = 1;

  std::uint32_t frameBytes() const { return channels * bits / 8u; }
  std::uint32_t bytesPerSecond() const { return rate * frameBytes(); }
};

// The body of a "fmt " chunk: the 16 bytes of the format, cut or padded to `size`.
inline Bytes fmtBody(const PcmFormat& format, std::size_t size = 16) {
  Bytes body;
  append16(&body, format.tag);
  append16(&body, format.channels);
  append32(&body, format.rate);
  append32(&body, format.bytesPerSecond());
  append16(&body, format.frameBytes());
  append16(&body, format.bits);
  body.resize(size, 0);
  return body;
}

inline Bytes waveFile(const PcmFormat& format, const Bytes& data) {
  return riffWave({chunk("fmt ", fmtBody(format)), chunk("data", data)});
}

// 16-bit samples, little-endian.
inline Bytes pcm16(const std::vector<std::int16_t>& samples) {
  Bytes bytes;
  bytes.reserve(samples.size() * 2);
  for (std::int16_t s : samples) append16(&bytes, static_cast<std::uint16_t>(s));
  return bytes;
}

// Stereo 16-bit frames that are never silent and differ from one frame to the next, so
// that a misplaced, missing or repeated frame shows.
inline std::vector<std::int16_t> distinctStereo(std::size_t frames) {
  std::vector<std::int16_t> samples(2 * frames);
  for (std::size_t k = 0; k < frames; ++k) {
    samples[2 * k] = static_cast<std::int16_t>((k * 7) % 30011 + 1);
    samples[2 * k + 1] = static_cast<std::int16_t>(-static_cast<int>((k * 13) % 29989) - 1);
  }
  return samples;
}

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tolvanne::test
