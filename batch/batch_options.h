// The batch runner's command line.
#pragma once

#include <string>
#include <vector>

#include "batch/pass_statistics.h"

struct BatchOptions {
  std::string api = "gl";   // --api: "gl" or "vulkan", as TOLVANNE_API takes them
  int passes = 1;           // passes to complete; 0 when `frames` counts instead or with autoPasses
  int frames = 0;           // frames to draw; 0 when counting passes
  bool autoPasses = false;  // --passes auto: repeat until the scores agree
  int maxPasses = kAutoDefaultMaximumPasses;  // the most passes --passes auto runs
  bool warmUp = true;                         // unmeasured frames before pass 1
  bool fullscreen = false;
  bool antiAlias = true;
  bool offscreen = false;
  bool validate = false;
  int width = 0;  // --size: the render size; 0 x 0: the program's 800 x 600
  int height = 0;
  std::string jsonPath;         // empty: none written
  std::string frameTimesPath;   // empty: none written
  std::string plotPath;         // empty: none written
  std::string mangohudLogPath;  // empty: none written
};

struct ParsedOptions {
  bool ok = false;
  bool help = false;  // --help: print the usage and stop
  std::string error;  // one line, when not ok
  BatchOptions options;
};

// The arguments after the program's name.
ParsedOptions parseBatchOptions(const std::vector<std::string>& arguments);

// The usage text, several lines, ending with a line break.
std::string batchUsage();
