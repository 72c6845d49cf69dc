/*
 * Reads two batch-runner JSON results into ResultFile records, checks their settings against each
 * other and compares their passes figure by figure. readResultFile fills a ResultFile from parsed
 * JSON, and settingsDifferences reports settings that differ or that a file does not hold.
 * compareRuns turns each run's chosen passes into per-pass values for every figure and judges the
 * change, and comparisonText prints the outcome. The figures are listed once in figureDefinitions,
 * so their order there is the order of the table rows. Significance comes from the bootstrap
 * interval when both runs have at least two passes, and from the threshold alone otherwise;
 * comparisonText repeats that pass-count rule for its footnote.
 */
#include "batch/compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <type_traits>

#include "batch/bootstrap.h"
#include "batch/frame_stats.h"
#include "batch/pass_statistics.h"

namespace {

// printf-style formatting into a std::string through a fixed 512-byte stack buffer.
std::string format(const char* pattern, auto... values) {
  char line[512];
  std::snprintf(line, sizeof line, pattern, values...);
  return line;
}

// One table row: its label, which direction counts as faster, and how to take its value from a
// single pass.
struct FigureDefinition {
  const char* name;
  bool higherIsFaster;
  std::function<double(const PassRecord&)> value;
};

// The figures compare sets side by side, each taken from one pass.
std::vector<FigureDefinition> figureDefinitions(bool withScore) {
  std::vector<FigureDefinition> figures;
  // The score row appears only when withScore is true, which compareRuns passes as both runs
  // having complete passes.
  if (withScore) {
    figures.push_back({"score", true, [](const PassRecord& p) { return double(p.score); }});
  }
  // Each figure's lambda calls summarizeFrameTimes on the pass again, so a pass is summarized once
  // per frame-time figure; the lambdas hold their own copies of summary, captured by value.
  auto summary = [](const PassRecord& p) { return summarizeFrameTimes(p.frameMs); };
  figures.push_back({"mean fps", true, [=](const PassRecord& p) { return summary(p).meanFps; }});
  figures.push_back(
      {"frame time p50 (ms)", false, [=](const PassRecord& p) { return summary(p).p50Ms; }});
  figures.push_back(
      {"frame time p99 (ms)", false, [=](const PassRecord& p) { return summary(p).p99Ms; }});
  figures.push_back(
      {"1% low (fps)", true, [=](const PassRecord& p) { return summary(p).onePercentLowFps; }});
  figures.push_back({"MangoHud 1% low (fps)", true,
                     [=](const PassRecord& p) { return summary(p).mangohudOnePercentLowFps; }});
  figures.push_back({"MangoHud 0.1% low (fps)", true, [=](const PassRecord& p) {
                       return summary(p).mangohudPointOnePercentLowFps;
                     }});
  return figures;
}

// The measured passes, or every pass with frames when none is complete.
std::vector<const PassRecord*> comparedPasses(const RunRecord& run, bool* complete) {
  // complete is true only when measuredPasses returned at least one pass; otherwise passes with
  // frame times are taken whatever their state, and compareRuns records that in completePasses.
  std::vector<const PassRecord*> passes = measuredPasses(run.passes).passes;
  *complete = !passes.empty();
  if (passes.empty()) {
    for (const PassRecord& pass : run.passes) {
      if (!pass.frameMs.empty()) passes.push_back(&pass);
    }
  }
  return passes;
}

// The mean of the values, or 0 for an empty list instead of a division by zero.
double mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// A share as a signed percentage with two decimals: 0.0234 gives +2.34% and -0.005 gives -0.50%.
std::string percent(double share) { return format("%+.2f%%", 100 * share); }

// Reads json[name] as T only when json is an object holding the key and the value has T's JSON
// kind; anything else, an out-of-range integer included, yields nullopt so the caller's value_or
// default applies.
template <typename T>
std::optional<T> optionalField(const nlohmann::json& json, const char* name) {
  if (!json.is_object() || !json.contains(name)) return std::nullopt;
  const nlohmann::json& value = json[name];
  if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) return std::nullopt;
  } else if constexpr (std::is_integral_v<T>) {
    // Whole numbers only, and only those the type holds.
    if (!value.is_number_integer()) return std::nullopt;
    // Unsigned JSON numbers are checked against T's maximum only; for int, 3000000000 exceeds
    // 2147483647 and gives nullopt. Signed ones are checked against both bounds in 64 bits.
    if (value.is_number_unsigned()) {
      if (value.get<std::uint64_t>() > std::uint64_t{std::numeric_limits<T>::max()})
        return std::nullopt;
    } else if (value.get<std::int64_t>() < std::numeric_limits<T>::min() ||
               value.get<std::int64_t>() > std::numeric_limits<T>::max()) {
      return std::nullopt;
    }
  } else if constexpr (std::is_arithmetic_v<T>) {
    // Any JSON number is accepted for a floating T, so an integer such as 16 reads as 16.0.
    if (!value.is_number()) return std::nullopt;
  } else {
    // All other types are read from strings.
    if (!value.is_string()) return std::nullopt;
  }
  return value.get<T>();
}

}  // namespace

// Fills file from a parsed result. Absent settings stay empty in file and take defaults in
// file->run, and each pass needs a frame_times_ms array of positive numbers. Returns false with a
// one-line reason at the first problem; file may then be partly filled.
bool readResultFile(const nlohmann::json& json, ResultFile* file, std::string* error) {
  if (!json.is_object() || !json.contains("passes") || !json["passes"].is_array()) {
    *error = "no \"passes\": not a result of tolvanne-batch --json";
    return false;
  }
  RunRecord& run = file->run;
  // A missing or non-string api counts as gl.
  file->api = optionalField<std::string>(json, "api").value_or("gl");
  if (json.contains("back_buffer")) {
    file->width = optionalField<int>(json["back_buffer"], "width");
    file->height = optionalField<int>(json["back_buffer"], "height");
  }
  file->antiAlias = optionalField<bool>(json, "anti_aliasing");
  if (json.contains("gl")) {
    run.glRenderer = optionalField<std::string>(json["gl"], "renderer").value_or("");
    run.glVersion = optionalField<std::string>(json["gl"], "version").value_or("");
  }
  // RunRecord has no empty state for these, so an unknown size becomes 0 x 0 and unknown
  // anti-aliasing becomes off; the optional fields in file keep the distinction for
  // settingsDifferences.
  run.width = file->width.value_or(0);
  run.height = file->height.value_or(0);
  run.antiAlias = file->antiAlias.value_or(false);
  // Passes without a pass field are numbered by position from 1, so the third entry becomes pass
  // 3.
  int number = 0;
  for (const nlohmann::json& entry : json["passes"]) {
    ++number;
    PassRecord pass;
    pass.number = optionalField<int>(entry, "pass").value_or(number);
    // An entry without complete counts as incomplete, and one without score counts as 0.
    pass.complete = optionalField<bool>(entry, "complete").value_or(false);
    pass.score = optionalField<int>(entry, "score").value_or(0);
    pass.wallS = optionalField<double>(entry, "wall_s").value_or(0);
    pass.otherProcessesCpuS = optionalField<double>(entry, "other_processes_cpu_s");
    if (!entry.is_object() || !entry.contains("frame_times_ms") ||
        !entry["frame_times_ms"].is_array()) {
      *error = "pass " + std::to_string(pass.number) + " has no \"frame_times_ms\"";
      return false;
    }
    for (const nlohmann::json& ms : entry["frame_times_ms"]) {
      // A non-number, zero or negative time rejects the whole file; the negated comparison also
      // rejects a NaN.
      if (!ms.is_number() || !(ms.get<double>() > 0)) {
        *error = "pass " + std::to_string(pass.number) + " has a frame time that is not positive";
        return false;
      }
      pass.frameMs.push_back(ms.get<double>());
    }
    run.passes.push_back(std::move(pass));
  }
  // A single pass may have an empty array, but the file as a whole must hold at least one frame
  // time, because comparedPasses falls back to passes with frames.
  bool any = false;
  for (const PassRecord& pass : run.passes) any = any || !pass.frameMs.empty();
  if (!any) {
    *error = "no frame times";
    return false;
  }
  return true;
}

// Only settings that both files hold are compared, so a file missing its size or anti-aliasing
// never produces a difference for it. Each such gap goes to unknown instead, once per file and
// setting.
std::vector<std::string> settingsDifferences(const ResultFile& base, const ResultFile& next,
                                             std::vector<std::string>* unknown) {
  std::vector<std::string> differences;
  if (base.api != next.api) {
    differences.push_back("API " + base.api + " in " + base.name + ", " + next.api + " in " +
                          next.name);
  }
  // Dereferences width and height, so it is called only after both files are known to hold them.
  auto size = [](const ResultFile& f) {
    return std::to_string(*f.width) + " x " + std::to_string(*f.height);
  };
  const bool baseSize = base.width && base.height, nextSize = next.width && next.height;
  if (baseSize && nextSize && size(base) != size(next)) {
    differences.push_back("size " + size(base) + " in " + base.name + ", " + size(next) + " in " +
                          next.name);
  }
  auto onOff = [](bool on) { return on ? std::string("on") : std::string("off"); };
  // Both optionals must hold a value before their contents are compared; comparing the optionals
  // themselves would also flag a known setting against an unknown one.
  if (base.antiAlias && next.antiAlias && *base.antiAlias != *next.antiAlias) {
    differences.push_back("anti-aliasing " + onOff(*base.antiAlias) + " in " + base.name + ", " +
                          onOff(*next.antiAlias) + " in " + next.name);
  }
  // Both files are checked, so unknown can gain up to four phrases.
  for (const ResultFile* file : {&base, &next}) {
    if (!(file->width && file->height)) unknown->push_back(file->name + " does not hold its size");
    if (!file->antiAlias) unknown->push_back(file->name + " does not hold its anti-aliasing");
  }
  return differences;
}

// The pass numbers recorded here are the ones the report prints. completePasses also decides
// whether the score figure is compared at all.
Comparison compareRuns(const RunRecord& base, const RunRecord& next, double threshold) {
  Comparison comparison;
  bool baseComplete = false, nextComplete = false;
  const std::vector<const PassRecord*> basePasses = comparedPasses(base, &baseComplete);
  const std::vector<const PassRecord*> nextPasses = comparedPasses(next, &nextComplete);
  for (const PassRecord* pass : basePasses) comparison.basePasses.push_back(pass->number);
  for (const PassRecord* pass : nextPasses) comparison.nextPasses.push_back(pass->number);
  comparison.completePasses = baseComplete && nextComplete;
  // With one pass in a run, every resample repeats the same value, so the bootstrap needs at least
  // two passes on each side.
  const bool intervals = basePasses.size() >= 2 && nextPasses.size() >= 2;

  for (const FigureDefinition& definition : figureDefinitions(comparison.completePasses)) {
    std::vector<double> baseValues, nextValues;
    for (const PassRecord* pass : basePasses) baseValues.push_back(definition.value(*pass));
    for (const PassRecord* pass : nextPasses) nextValues.push_back(definition.value(*pass));
    FigureComparison figure;
    figure.name = definition.name;
    figure.higherIsFaster = definition.higherIsFaster;
    figure.base = mean(baseValues);
    figure.next = mean(nextValues);
    // A base of 0 (a pass scored 0) gives no relative change.
    const bool usable =
        std::all_of(baseValues.begin(), baseValues.end(), [](double v) { return v > 0; });
    // For example, a mean fps of 60 against 63 gives a change of 0.05.
    figure.change = usable ? figure.next / figure.base - 1 : 0;
    // Positive when the new run is faster by this figure.
    const double sign = figure.higherIsFaster ? 1 : -1;
    bool significant = false;
    if (usable && intervals) {
      const ChangeInterval interval = bootstrapRelativeChange(baseValues, nextValues);
      figure.intervalLow = interval.low;
      figure.intervalHigh = interval.high;
      // The result is significant when the interval excludes 0; with an interval of -0.04 to
      // -0.01, the change counts whatever the threshold is.
      significant = interval.low > 0 || interval.high < 0;
    } else if (usable) {
      // Without intervals, only the size of the change decides: with threshold 0.02, a change of
      // -0.015 is no significant difference.
      significant = std::fabs(figure.change) > threshold;
    }
    if (!usable) {
      figure.verdict = "no figure to compare";
    } else if (significant && sign * figure.change > 0) {
      figure.verdict = "faster";
    } else if (significant && sign * figure.change < 0) {
      figure.verdict = "slower";
      // A significant slowdown is flagged only when it also exceeds the threshold. An interval of
      // -0.015 to -0.005 with change -0.01 and threshold 0.02 is slower, yet not flagged.
      figure.slowerBeyondThreshold = -sign * figure.change > threshold;
    } else {
      figure.verdict = "no significant difference";
    }
    // One flagged figure is enough for runCompareCommand to return kExitSlower.
    comparison.anySlowerBeyondThreshold =
        comparison.anySlowerBeyondThreshold || figure.slowerBeyondThreshold;
    comparison.figures.push_back(figure);
  }
  return comparison;
}

// Builds the report: one line per run, a note when incomplete passes stood in, the figure table,
// how intervals were taken, and a result line naming every figure slower beyond the threshold.
std::string comparisonText(const ResultFile& base, const ResultFile& next,
                           const Comparison& comparison, double threshold) {
  // A size the file does not hold prints as 0 x 0, and unknown anti-aliasing prints as unknown;
  // pass numbers are joined with commas.
  auto describe = [](const char* role, const ResultFile& file, const std::vector<int>& passes) {
    std::string numbers;
    for (int n : passes) numbers += (numbers.empty() ? "" : ", ") + std::to_string(n);
    return format("%-5s %s: %s, %s, %d x %d, anti-aliasing %s; passes %s\n", role,
                  file.name.c_str(), file.run.glRenderer.c_str(), file.run.glVersion.c_str(),
                  file.width.value_or(0), file.height.value_or(0),
                  !file.antiAlias   ? "unknown"
                  : *file.antiAlias ? "on"
                                    : "off",
                  numbers.c_str());
  };
  std::string text =
      describe("base", base, comparison.basePasses) + describe("new", next, comparison.nextPasses);
  if (!comparison.completePasses) {
    text += "a run has no complete pass: its incomplete passes are compared, and no score\n";
  }
  text += format("%-24s %12s %12s %9s  %-22s %s\n", "figure", "base", "new", "change",
                 "95% interval", "verdict");
  for (const FigureComparison& f : comparison.figures) {
    // compareRuns sets intervalLow and intervalHigh together, so testing one is enough before
    // dereferencing both.
    const std::string interval =
        f.intervalLow ? percent(*f.intervalLow) + " to " + percent(*f.intervalHigh) : "none";
    text += format("%-24s %12.2f %12.2f %9s  %-22s %s%s\n", f.name.c_str(), f.base, f.next,
                   percent(f.change).c_str(), interval.c_str(), f.verdict.c_str(),
                   f.slowerBeyondThreshold ? " (beyond the threshold)" : "");
  }
  // This applies the same two-passes-each rule as compareRuns to the pass lists it recorded, so
  // this line matches whether the table has intervals.
  const bool intervals = comparison.basePasses.size() >= 2 && comparison.nextPasses.size() >= 2;
  if (intervals) {
    text += format("intervals: bootstrap over passes, %d resamples, seed %llu\n",
                   kBootstrapResamples, static_cast<unsigned long long>(kBootstrapSeed));
  } else {
    text += format(
        "intervals: none, a run has fewer than two passes; a change beyond the "
        "threshold (%.2f%%) decides\n",
        100 * threshold);
  }
  std::string slower;
  for (const FigureComparison& f : comparison.figures) {
    if (f.slowerBeyondThreshold) slower += (slower.empty() ? "" : ", ") + f.name;
  }
  // The threshold prints as a percentage: 0.02 shows as 2.00%.
  text += slower.empty()
              ? format("result: no figure slower beyond %.2f%%\n", 100 * threshold)
              : format("result: slower beyond %.2f%%: %s\n", 100 * threshold, slower.c_str());
  return text;
}
