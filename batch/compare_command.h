// tolvanne-batch compare BASE.json NEW.json [--threshold PCT] [--force] [--plot FILE.png]
#pragma once

#include <string>
#include <vector>

constexpr int kExitSlower = 4;  // compare: a figure is slower beyond the threshold

struct CompareOptions {
  std::string basePath;
  std::string nextPath;
  double thresholdPercent = 2;
  bool force = false;    // compare results of different settings all the same
  std::string plotPath;  // empty: none written
};

struct ParsedCompareOptions {
  bool ok = false;
  std::string error;  // one line, when not ok
  CompareOptions options;
};

// The arguments after "compare".
ParsedCompareOptions parseCompareOptions(const std::vector<std::string>& arguments);

// Runs the comparison, prints it and returns the exit status: 0, kExitSlower, 1 when a
// file cannot be read or the settings differ (without --force), 2 for a bad command line.
int runCompareCommand(const std::vector<std::string>& arguments);
