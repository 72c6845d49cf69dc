// Two results of the batch runner compared figure by figure: the relative change, its
// 95 % bootstrap interval over passes and a verdict.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "batch/run_record.h"

// A --json result as compare reads it. Settings a file does not hold stay empty.
struct ResultFile {
  std::string name;  // as given on the command line
  RunRecord run;     // the device, the settings and the passes with their frame times
  std::string api;   // "gl" for files from before the API was recorded
  std::optional<int> width;
  std::optional<int> height;
  std::optional<bool> antiAlias;
};

// False, with the reason, when `json` is not a batch runner's result.
bool readResultFile(const nlohmann::json& json, ResultFile* file, std::string* error);

// How two files' settings (API, back-buffer size, anti-aliasing) differ, one phrase per
// difference; `unknown` gets one phrase per setting a file does not hold.
std::vector<std::string> settingsDifferences(const ResultFile& base, const ResultFile& next,
                                             std::vector<std::string>* unknown);

struct FigureComparison {
  std::string name;            // "mean fps", "frame time p99 (ms)", ...
  bool higherIsFaster = true;  // frame rates and scores; frame times are the other way
  double base = 0;             // the mean over each run's passes
  double next = 0;
  double change = 0;                  // next / base - 1
  std::optional<double> intervalLow;  // of the change; none with fewer than two passes
  std::optional<double> intervalHigh;
  std::string verdict;  // "faster", "slower" or "no significant difference"
  bool slowerBeyondThreshold = false;
};

struct Comparison {
  std::vector<int> basePasses;  // the passes compared, by number
  std::vector<int> nextPasses;
  bool completePasses = true;  // false: a run had no complete pass, its incomplete ones count
  std::vector<FigureComparison> figures;
  bool anySlowerBeyondThreshold = false;
};

// Each figure is taken per pass over the runs' measured passes (complete, not disturbed)
// and averaged. A change whose interval excludes 0 is significant; without intervals (a
// run with one pass) a change beyond the threshold decides. `threshold` is a share
// (0.02 for 2 %).
Comparison compareRuns(const RunRecord& base, const RunRecord& next, double threshold);

// The table and the result line, with the files' names and the threshold.
std::string comparisonText(const ResultFile& base, const ResultFile& next,
                           const Comparison& comparison, double threshold);
