/*
 * Parses the batch runner's arguments into BatchOptions, or returns the first problem as a
 * one-line error. Each argument must be a known flag or an option with a value, given as
 * --name=value or as the next argument, and each name may appear only once. Values are checked
 * against fixed ranges as they are read. Checks that involve several options, such as --passes
 * against --frames and --validate against the measurement options, run after the whole list has
 * been read.
 */
#include "batch/batch_options.h"

#include <charconv>
#include <set>

namespace {

constexpr int kMostPasses = 100000;
constexpr int kMostFrames = 100000000;
// Render sizes: at least the reference pictures' 160 x 120, at most what GL drivers
// commonly allow for a renderbuffer.
constexpr int kLeastWidth = 160;
constexpr int kLeastHeight = 120;
constexpr int kMostSide = 16384;

// A ParsedOptions with ok left false and the given message.
ParsedOptions failure(const std::string& error) {
  ParsedOptions parsed;
  parsed.error = error;
  return parsed;
}

// A whole number in least..most, or -1.
int count(const std::string& text, int most, int least = 1) {
  // from_chars must consume the whole text. "12" gives 12, while "12a", "+12", " 12", an empty
  // text, a value too large for int, and 0 (with the default least of 1) all give -1.
  int value = 0;
  auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (problem != std::errc() || end != text.data() + text.size() || value < least || value > most) {
    return -1;
  }
  return value;
}

// "WIDTHxHEIGHT" within the limits; false otherwise.
bool renderSize(const std::string& text, int* width, int* height) {
  // The first x splits the text. "1920x1080" gives 1920 and 1080, while "1920x1080x2" fails
  // because "1080x2" is not wholly a number, and "x600" fails on its empty width.
  const std::size_t x = text.find('x');
  if (x == std::string::npos) return false;
  auto side = [](const std::string& part, int least) {
    int value = 0;
    auto [end, problem] = std::from_chars(part.data(), part.data() + part.size(), value);
    bool ok = !part.empty() && problem == std::errc() && end == part.data() + part.size() &&
              value >= least && value <= kMostSide;
    return ok ? value : -1;
  };
  *width = side(text.substr(0, x), kLeastWidth);
  *height = side(text.substr(x + 1), kLeastHeight);
  // Both outputs are written even when one side fails, so either may hold -1; the caller must
  // check the result first.
  return *width > 0 && *height > 0;
}

}  // namespace

std::string batchUsage() {
  return "usage: tolvanne-batch [--passes N | --passes auto [--max-passes N] | --frames N]\n"
         "                      [--no-warmup] [--fullscreen] [--no-aa] [--offscreen]\n"
         "                      [--api gl|vulkan] [--size WxH] [--json FILE]\n"
         "                      [--frame-times FILE.csv] [--plot FILE.png]\n"
         "                      [--mangohud-log FILE.csv] [--validate]\n"
         "       tolvanne-batch compare BASE.json NEW.json [--threshold PCT] [--force]\n"
         "                      [--plot FILE.png]\n"
         "  --passes N            run until N passes are complete (default 1)\n"
         "  --passes auto         at least 3 passes, until the 95% interval of the mean\n"
         "                        score is within +-1% (at most --max-passes, default 10)\n"
         "  --frames N            draw N frames\n"
         "  --no-warmup           measure from the first frame (no unmeasured warm-up)\n"
         "  --fullscreen          full screen instead of an 800 x 600 window\n"
         "  --no-aa               no anti-aliasing\n"
         "  --offscreen           headless (SDL_VIDEODRIVER=offscreen)\n"
         "  --api gl|vulkan       draw with OpenGL (the default) or Vulkan\n"
         "  --size WxH            render at W x H (1920x1080): the 800 x 600 picture scaled,\n"
         "                        centred, in black bars where the shape differs\n"
         "  --json FILE           every figure and every frame time as JSON\n"
         "  --frame-times FILE    one frame time a line, in milliseconds\n"
         "  --plot FILE           frame time against pass time, and its distribution, as PNG\n"
         "  --mangohud-log FILE   the frame times in MangoHud's CSV log layout\n"
         "  --validate            compare frames at fixed times with the reference pictures\n"
         "  compare               compare two --json results figure by figure (see README)\n";
}

ParsedOptions parseBatchOptions(const std::vector<std::string>& arguments) {
  ParsedOptions parsed;
  BatchOptions& options = parsed.options;
  std::set<std::string> seen;
  bool passesGiven = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    std::string value;
    bool inlineValue = false;
    // Only arguments starting with -- are split at their first =. So "--json=a=b.json" names the
    // file "a=b.json", while "-x=1" stays a single unknown name.
    if (std::size_t equals = name.find('=');
        name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
      inlineValue = true;
    }
    const bool takesValue = name == "--passes" || name == "--frames" || name == "--json" ||
                            name == "--frame-times" || name == "--plot" || name == "--size" ||
                            name == "--max-passes" || name == "--mangohud-log" ||
                            name == "--api";
    const bool flag = name == "--fullscreen" || name == "--no-aa" || name == "--offscreen" ||
                      name == "--validate" || name == "--help" || name == "--no-warmup";
    // A bare word such as "5" is reported as an unexpected argument, and anything starting with -
    // as an unknown option.
    if (!takesValue && !flag) {
      return failure(name.rfind("-", 0) == 0 ? "unknown option " + name
                                             : "unexpected argument " + name);
    }
    // Duplicates are found by name after the = split, so --json=a and --json b together still
    // fail.
    if (!seen.insert(name).second) return failure(name + " is given twice");
    if (flag && inlineValue) return failure(name + " takes no value");
    if (takesValue && !inlineValue) {
      if (i + 1 >= arguments.size()) return failure(name + " needs a value");
      // The next argument is taken as the value even when it starts with --, so "--json --no-aa"
      // writes to a file named --no-aa.
      value = arguments[++i];
    }
    // An empty value, from --json= or an empty next argument, is refused here for every option
    // that takes one.
    if (takesValue && value.empty()) return failure(name + " needs a value");

    // "auto" is matched before the number check, so only --passes accepts it; --frames auto fails
    // as a number.
    if (name == "--passes" && value == "auto") {
      options.autoPasses = true;
      passesGiven = true;
    } else if (name == "--max-passes") {
      // --max-passes may not go below the minimum that auto runs make; its range is
      // kAutoMinimumPasses to kMostPasses.
      int number = count(value, kMostPasses, kAutoMinimumPasses);
      if (number < 0) {
        return failure("--max-passes needs a whole number from " +
                       std::to_string(kAutoMinimumPasses) + " to " + std::to_string(kMostPasses) +
                       ", not " + value);
      }
      options.maxPasses = number;
    } else if (name == "--passes" || name == "--frames") {
      const bool passes = name == "--passes";
      int number = count(value, passes ? kMostPasses : kMostFrames);
      if (number < 0) {
        return failure(name + " needs " + (passes ? "auto or " : "") + "a whole number from 1 to " +
                       std::to_string(passes ? kMostPasses : kMostFrames) + ", not " + value);
      }
      if (passes) {
        options.passes = number;
        passesGiven = true;
      } else {
        options.frames = number;
      }
    } else if (name == "--size") {
      if (!renderSize(value, &options.width, &options.height)) {
        return failure("--size needs WIDTHxHEIGHT from " + std::to_string(kLeastWidth) + "x" +
                       std::to_string(kLeastHeight) + " to " + std::to_string(kMostSide) + "x" +
                       std::to_string(kMostSide) + ", not " + value);
      }
    } else if (name == "--api") {
      if (value != "gl" && value != "vulkan")
        return failure("--api needs gl or vulkan, not " + value);
      options.api = value;
    } else if (name == "--json") {
      options.jsonPath = value;
    } else if (name == "--frame-times") {
      options.frameTimesPath = value;
    } else if (name == "--plot") {
      options.plotPath = value;
    } else if (name == "--mangohud-log") {
      options.mangohudLogPath = value;
    } else if (name == "--no-warmup") {
      options.warmUp = false;
    } else if (name == "--fullscreen") {
      options.fullscreen = true;
    } else if (name == "--no-aa") {
      options.antiAlias = false;
    } else if (name == "--offscreen") {
      options.offscreen = true;
    } else if (name == "--validate") {
      options.validate = true;
    } else if (name == "--help") {
      // --help is only recorded, so every argument is still checked, and a bad argument is
      // reported even when --help is given.
      parsed.help = true;
    }
  }
  // passesGiven is tested, not options.passes, because passes defaults to 1. --frames 0 is refused
  // above, so frames > 0 means --frames was given.
  if (passesGiven && options.frames > 0) return failure("--passes and --frames exclude each other");
  // Checked against the seen set, so --max-passes works whether it comes before or after --passes
  // auto.
  if (seen.count("--max-passes") && !options.autoPasses)
    return failure("--max-passes goes with --passes auto");
  // Zero passes marks that the frame count or the auto rule decides when the run ends.
  if (options.frames > 0 || options.autoPasses) options.passes = 0;
  // --fullscreen, --no-aa, --offscreen, --api, --size and --help stay allowed with --validate.
  if (options.validate) {
    for (const char* other : {"--passes", "--frames", "--json", "--frame-times", "--plot",
                              "--max-passes", "--mangohud-log", "--no-warmup"}) {
      if (seen.count(other))
        return failure(std::string("--validate draws fixed frames; ") + other +
                       " does not go with it");
    }
  }
  parsed.ok = true;
  return parsed;
}
