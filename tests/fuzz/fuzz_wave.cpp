// libFuzzer target: the player's WAVE walk, positioning and looping fill over a source
// in memory. Input: loop count (int8), loop start in ms (uint16), a position in ms
// (uint16, 0xFFFF for none), the fill length selector (uint8), then the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sound/direct_sound_wave.h"

namespace {

struct Memory {
  const std::uint8_t* data;
  std::size_t size;
  std::int64_t position;  // may stand past the end, as a file's may
};

// The set behaves as the file sets do: whole elements from read, fseek's rules.
std::uint32_t memoryRead(void* destination, std::uint32_t size, std::uint32_t count, void* user) {
  auto* memory = static_cast<Memory*>(user);
  if (size == 0 || count == 0 || memory->position >= static_cast<std::int64_t>(memory->size)) {
    return 0;
  }
  std::uint64_t wanted = std::uint64_t{size} * count;
  std::uint64_t left = memory->size - static_cast<std::size_t>(memory->position);
  std::uint64_t whole = std::min<std::uint64_t>(wanted, left) / size * size;
  std::memcpy(destination, memory->data + memory->position, static_cast<std::size_t>(whole));
  memory->position += static_cast<std::int64_t>(whole);
  return static_cast<std::uint32_t>(whole / size);
}

std::int32_t memorySeek(void* user, std::int64_t offset, std::int32_t origin) {
  auto* memory = static_cast<Memory*>(user);
  std::int64_t base = origin == 0   ? 0
                      : origin == 1 ? memory->position
                      : origin == 2 ? static_cast<std::int64_t>(memory->size)
                                    : -1;
  if (base < 0) return -1;
  std::int64_t target = base + static_cast<std::int32_t>(static_cast<std::uint32_t>(offset));
  if (target < 0) return -1;
  memory->position = target;
  return 0;
}

std::int32_t memoryClose(void*) { return 0; }

std::int32_t memoryTell(void* user) {
  auto* memory = static_cast<Memory*>(user);
  return memory->position > INT32_MAX ? -1 : static_cast<std::int32_t>(memory->position);
}

const StreamCallbacks kMemoryCallbacks = {memoryRead, memorySeek, memoryClose, memoryTell};

class FuzzedWave : public CDirectSoundWave {
 public:
  explicit FuzzedWave(Memory* memory) {
    callbacks = kMemoryCallbacks;
    user = memory;
  }
  ~FuzzedWave() override { forgetSource(); }
  std::int32_t walk() { return readWaveHeader(&format); }
  void setLoops(std::int32_t count, std::int32_t startMs) {
    loopCount = count;
    loopStart = startMs * 0.001;
    loopsDone = 0;
  }
  void moveTo(std::int32_t ms) { seekToTime(ms); }
  bool consistent(std::size_t sourceSize) const {
    return std::uint64_t{dataOffset} + dataSize <= sourceSize && dataPosition <= dataSize;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const auto loopCount = static_cast<std::int8_t>(data[0]);
  const std::uint16_t loopStartMs = static_cast<std::uint16_t>(data[1] | (data[2] << 8));
  const std::uint16_t positionMs = static_cast<std::uint16_t>(data[3] | (data[4] << 8));
  const std::uint32_t length = 1 + data[5] * 37u;
  Memory memory = {data + 6, size - 6, 0};

  FuzzedWave player(&memory);
  if (player.walk() != 0) return 0;
  if (!player.consistent(memory.size)) std::abort();
  player.setLoops(loopCount, loopStartMs);
  if (positionMs != 0xFFFF) player.moveTo(positionMs);

  std::vector<std::uint8_t> region(length);
  bool ended = false;
  for (int call = 0; call < 16; ++call) {
    std::int32_t result = player.fillBuffer(region.data(), length);
    if (result != 0 && result != 1) std::abort();
    if (!player.consistent(memory.size)) std::abort();
    // After the end only silence comes, and the end again.
    if (ended && result != 1) std::abort();
    ended = result == 1;
  }
  return 0;
}
