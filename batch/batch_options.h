// The batch runner's command line.
#pragma once

#include <string>
#include <vector>

struct BatchOptions {
  int passes = 1;  // passes to complete; 0 when `frames` counts instead
  int frames = 0;  // frames to draw; 0 when counting passes
  bool fullscreen = false;
  bool antiAlias = true;
  bool offscreen = false;
  bool validate = false;
  int width = 0;  // --size: the render size; 0 x 0: the program's 800 x 600
  int height = 0;
  std::string jsonPath;        // empty: none written
  std::string frameTimesPath;  // empty: none written
  std::string plotPath;        // empty: none written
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
