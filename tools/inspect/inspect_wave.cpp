// tolvanne-inspect wave FILE [--position MS]: what the player's header walk makes of
// a WAVE file, as JSON {"formatTag", "channels", "samplesPerSecond",
// "averageBytesPerSecond", "blockAlign", "bitsPerSample", "dataOffset", "dataSize",
// "bytesPerSecond"}, and with --position the "dataPosition" that setPosition(MS) gives.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "sound/direct_sound_wave.h"
#include "tools/inspect/inspect_commands.h"

namespace {

// The walk and the positioning over the player's own file, without a sound device.
class WaveInspector : public CDirectSoundWave {
 public:
  // 0 when the walk accepted the file; otherwise the reason in `*error`.
  int walk(const std::string& path, std::string* error) {
    file = std::fopen(path.c_str(), "rb");
    if (!file) {
      *error = "cannot open";
      return -1;
    }
    if (readWaveHeader(&format) != 0) {
      *error = std::string("refused by the WAVE walk: ") + (refusal ? refusal : "unreadable");
      return -1;
    }
    return 0;
  }
  std::uint32_t positionAfter(std::int32_t ms) {
    seekToTime(ms);
    return dataPosition;
  }
  nlohmann::ordered_json describe() const {
    return {{"formatTag", format.wFormatTag},
            {"channels", format.nChannels},
            {"samplesPerSecond", format.nSamplesPerSec},
            {"averageBytesPerSecond", format.nAvgBytesPerSec},
            {"blockAlign", format.nBlockAlign},
            {"bitsPerSample", format.wBitsPerSample},
            {"dataOffset", dataOffset},
            {"dataSize", dataSize},
            {"bytesPerSecond", bytesPerSecond}};
  }
};

std::optional<std::int32_t> parseMs(const char* text) {
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0 || value > INT32_MAX) return {};
  return static_cast<std::int32_t>(value);
}

int usage() {
  std::fprintf(stderr, "usage: tolvanne-inspect wave FILE [--position MS]\n");
  return 2;
}

}  // namespace

int inspectWave(int argc, char** argv) {
  std::optional<std::int32_t> position;
  if (argc == 3 && std::strcmp(argv[1], "--position") == 0) {
    position = parseMs(argv[2]);
    if (!position) return usage();
  } else if (argc != 1) {
    return usage();
  }
  const std::string path = argv[0];

  WaveInspector inspector;
  std::string error;
  if (inspector.walk(path, &error) != 0) {
    std::fprintf(stderr, "tolvanne-inspect: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  nlohmann::ordered_json json = inspector.describe();
  if (position) json["dataPosition"] = inspector.positionAfter(*position);
  std::printf("%s\n", json.dump().c_str());
  return 0;
}
