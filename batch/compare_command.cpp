/*
 * Implements the compare subcommand. It parses its command line, reads both result files, refuses
 * runs measured with different settings unless forced, prints the comparison table and optionally
 * writes a plot of both runs. runCompareCommand performs these steps in that order and maps each
 * outcome to an exit status. The slower status is returned only once every other step has
 * succeeded.
 */
#include "batch/compare_command.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "batch/batch_options.h"
#include "batch/batch_run.h"
#include "batch/compare.h"
#include "batch/frame_plot.h"

namespace {

// A result with ok left false and only the error set.
ParsedCompareOptions failure(const std::string& error) {
  ParsedCompareOptions parsed;
  parsed.error = error;
  return parsed;
}

bool readFile(const std::string& path, ResultFile* file, std::string* error) {
  file->name = path;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  // Parses without exceptions: malformed JSON comes back as a discarded value instead of throwing.
  nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
  if (json.is_discarded()) {
    *error = path + " is not JSON";
    return false;
  }
  std::string reason;
  if (!readResultFile(json, file, &reason)) {
    *error = path + ": " + reason;
    return false;
  }
  return true;
}

}  // namespace

ParsedCompareOptions parseCompareOptions(const std::vector<std::string>& arguments) {
  ParsedCompareOptions parsed;
  CompareOptions& options = parsed.options;
  std::vector<std::string> files;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    // Anything not starting with a dash, and a lone dash, counts as a file name; the two files
    // become base and new in command-line order.
    if (name.rfind("-", 0) != 0 || name == "-") {
      files.push_back(name);
      continue;
    }
    std::string value;
    bool inlineValue = false;
    // The form --name=value is split here, so --threshold=5 and --threshold 5 mean the same.
    if (std::size_t equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
      inlineValue = true;
    }
    const bool takesValue = name == "--threshold" || name == "--plot";
    if (!takesValue && name != "--force") return failure("unknown option " + name);
    // A repeated option is an error rather than the last one winning; --plot=a --plot b fails
    // here.
    if (!seen.insert(name).second) return failure(name + " is given twice");
    if (!takesValue && inlineValue) return failure(name + " takes no value");
    if (takesValue && !inlineValue) {
      if (i + 1 >= arguments.size()) return failure(name + " needs a value");
      value = arguments[++i];
    }
    // An empty value such as --plot= is rejected as missing.
    if (takesValue && value.empty()) return failure(name + " needs a value");
    if (name == "--threshold") {
      double percent = -1;
      // The whole value must parse, so 5% fails on the text left after the number. The negated
      // comparison rejects NaN as well as negative values.
      auto [end, problem] = std::from_chars(value.data(), value.data() + value.size(), percent);
      if (problem != std::errc() || end != value.data() + value.size() || !(percent >= 0) ||
          percent > 1000) {
        return failure("--threshold needs a percentage from 0 to 1000, not " + value);
      }
      options.thresholdPercent = percent;
    } else if (name == "--plot") {
      options.plotPath = value;
    } else {
      options.force = true;
    }
  }
  // Files are counted only after all arguments are read, so options may come before, between or
  // after them.
  if (files.size() != 2) {
    return failure("compare needs two result files, BASE.json and NEW.json, not " +
                   std::to_string(files.size()));
  }
  options.basePath = files[0];
  options.nextPath = files[1];
  parsed.ok = true;
  return parsed;
}

int runCompareCommand(const std::vector<std::string>& arguments) {
  const ParsedCompareOptions parsed = parseCompareOptions(arguments);
  if (!parsed.ok) {
    std::fprintf(stderr, "tolvanne-batch compare: %s\n%s", parsed.error.c_str(),
                 batchUsage().c_str());
    return kExitUsage;
  }
  const CompareOptions& options = parsed.options;
  ResultFile base, next;
  std::string error;
  // Short-circuits: when the base file fails, the new file is not read, and error holds the base
  // file's reason.
  if (!readFile(options.basePath, &base, &error) || !readFile(options.nextPath, &next, &error)) {
    std::fprintf(stderr, "tolvanne-batch compare: %s\n", error.c_str());
    return kExitFailure;
  }
  std::vector<std::string> unknown;
  const std::vector<std::string> differences = settingsDifferences(base, next, &unknown);
  // Settings a file does not hold produce warnings but do not stop the comparison.
  for (const std::string& note : unknown) {
    std::fprintf(stderr, "tolvanne-batch compare: %s; not checked\n", note.c_str());
  }
  std::string differing;
  for (const std::string& d : differences) differing += (differing.empty() ? "" : "; ") + d;
  if (!differences.empty() && !options.force) {
    std::fprintf(stderr,
                 "tolvanne-batch compare: the runs were measured with different settings (%s); "
                 "--force compares them all the same\n",
                 differing.c_str());
    return kExitFailure;
  }
  if (!differences.empty()) {
    std::fprintf(stderr, "tolvanne-batch compare: different settings (%s), compared as asked\n",
                 differing.c_str());
  }

  // The option is a percentage and compareRuns takes a share, so 2 becomes 0.02.
  const double threshold = options.thresholdPercent / 100;
  const Comparison comparison = compareRuns(base.run, next.run, threshold);
  std::fputs(comparisonText(base, next, comparison, threshold).c_str(), stdout);
  // The flush sends the table out before any plot warning or error is written to stderr.
  std::fflush(stdout);
  if (!options.plotPath.empty()) {
    std::string warning;
    namespace fs = std::filesystem;
    const bool written = writeComparePlot(
        options.plotPath, base.run, "base: " + fs::path(base.name).filename().string(), next.run,
        "new: " + fs::path(next.name).filename().string(), &warning, &error);
    if (!warning.empty()) std::fprintf(stderr, "tolvanne-batch compare: %s\n", warning.c_str());
    // A failed plot returns the failure status even though the table was printed, and it takes
    // precedence over the slower status.
    if (!written) {
      std::fprintf(stderr, "tolvanne-batch compare: %s\n", error.c_str());
      return kExitFailure;
    }
  }
  return comparison.anySlowerBeyondThreshold ? kExitSlower : kExitOk;
}
