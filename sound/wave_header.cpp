// The RIFF WAVE chunk walk.
#include <cstring>

#include "sound/direct_sound_wave.h"

namespace {

// Little-endian field readers; RIFF stores every number low byte first.
std::uint32_t le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

bool tagIs(const std::uint8_t* tag, const char* expected) {
  return std::memcmp(tag, expected, 4) == 0;
}

}  // namespace

std::int32_t CDirectSoundWave::readWaveHeader(WAVEFORMATEX* formatOut) {
  // The walk holds the source lock throughout because it moves the position the streaming thread
  // reads from.
  std::lock_guard<std::mutex> guard(sourceLock);
  // Cleared first so a successful walk leaves no reason behind.
  refusal = nullptr;
  auto refuse = [this](const char* why) {
    refusal = why;
    return -1;
  };
  const StreamCallbacks& set = callbacks;
  if (!formatOut || !set.read || !set.seek || !set.tell)
    return refuse("the source cannot be walked");
  auto read = [&](std::uint8_t* destination, std::uint32_t bytes) {
    return set.read(destination, 1, bytes, user);
  };

  // Whence 2 is the end and 0 the start: the size is taken, then the position returns to the
  // start.
  set.seek(user, 0, 2);
  std::int32_t end = set.tell(user);
  set.seek(user, 0, 0);
  if (end < 0) return refuse("the size of the source is unknown");
  const std::uint64_t fileSize = static_cast<std::uint32_t>(end);

  // Counted in 64 bits: a chunk size near 4 GiB must end the walk, not wrap it back.
  std::uint8_t riff[4] = {};
  std::uint8_t riffSize[4] = {};
  // The walk is bounded by the source size; the size in the RIFF header plays no part.
  std::uint64_t consumed = read(riff, 4);
  consumed += read(riffSize, 4);
  if (!tagIs(riff, "RIFF")) return refuse("no \"RIFF\" at the start");
  std::uint8_t wave[4] = {};
  consumed += read(wave, 4);
  if (!tagIs(wave, "WAVE")) return refuse("not a \"WAVE\" form");

  WAVEFORMATEX found = {};
  bool haveFormat = false;
  bool haveData = false;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  // consumed follows the position: each chunk adds 8 for its header plus its size.
  while (consumed < fileSize) {
    std::uint8_t header[8] = {};
    std::uint32_t got = read(header, 4);
    got += read(header + 4, 4);
    consumed += got;
    if (got < 8) break;  // cut short inside a chunk header
    const std::uint64_t start = consumed;
    const std::uint32_t chunkSize = le32(header + 4);
    // The 14 fixed bytes are read, bits per sample only if the chunk is longer, and the rest is
    // skipped: a 16-byte chunk needs no seek, an 18-byte one skips 2, a 14-byte one leaves 0 bits.
    // A later fmt chunk replaces an earlier one.
    if (tagIs(header, "fmt ")) {
      std::uint8_t fields[16] = {};
      std::uint32_t n = read(fields, 2);
      n += read(fields + 2, 2);
      n += read(fields + 4, 4);
      n += read(fields + 8, 4);
      n += read(fields + 12, 2);
      if (chunkSize > n) n += read(fields + 14, 2);
      if (chunkSize > n) {
        set.seek(user, std::int64_t{chunkSize} - n, 1);
        n = chunkSize;
      }
      consumed = start + n;
      found = {};
      found.wFormatTag = static_cast<WORD>(le16(fields));
      found.nChannels = static_cast<WORD>(le16(fields + 2));
      found.nSamplesPerSec = le32(fields + 4);
      found.nAvgBytesPerSec = le32(fields + 8);
      found.nBlockAlign = static_cast<WORD>(le16(fields + 12));
      found.wBitsPerSample = static_cast<WORD>(le16(fields + 14));
      found.cbSize = 18;
      haveFormat = true;
    } else if (tagIs(header, "data")) {
      // A later data chunk replaces an earlier one as well.
      std::int32_t at = set.tell(user);
      if (at < 0) return refuse("the position of the data is unknown");
      offset = static_cast<std::uint32_t>(at);
      size = chunkSize;
      set.seek(user, chunkSize, 1);
      consumed = start + chunkSize;
      haveData = true;
    } else {
      set.seek(user, chunkSize, 1);
      consumed = start + chunkSize;
    }
  }

  if (!haveFormat) return refuse("no \"fmt \" chunk");
  if (!haveData) return refuse("no \"data\" chunk");
  if (found.nChannels == 0) return refuse("a format of 0 channels");
  if (found.nSamplesPerSec == 0) return refuse("a format of 0 samples per second");
  // Example: 2 channels x 16 bits x 44100 gives 1411200, so bytesPerSecond is 176400.
  const std::uint64_t bits =
      std::uint64_t{found.nChannels} * found.wBitsPerSample * found.nSamplesPerSec;
  if (bits > UINT32_MAX) return refuse("channels x bits x rate overflows 32 bits");
  // A data chunk that claims more than the source holds plays what is there.
  if (offset > fileSize) offset = fileSize;
  if (size > fileSize - offset) size = fileSize - offset;

  *formatOut = found;
  bytesPerSecond = static_cast<std::uint32_t>(bits) >> 3;
  dataOffset = static_cast<std::uint32_t>(offset);
  dataSize = static_cast<std::uint32_t>(size);
  // Leaves the source at the start of the data, matching dataPosition 0.
  set.seek(user, dataOffset, 0);
  dataPosition = 0;
  return 0;
}
