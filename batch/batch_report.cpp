/*
 * Turns a RunRecord into the batch runner's outputs: the report's text lines, a JSON document with
 * every figure and frame time, and a per-frame CSV, plus a helper that writes any of them to a
 * file. Each function reads only the record and the shared helpers from frame_stats,
 * pass_statistics and disturbance, so any one can be called alone. Per-pass figures are recomputed
 * from the frame times each time they are needed. Statistics across passes use the passes that
 * measuredPasses selects, while the score line and the harness lines use the record's stored
 * scores.
 */
#include "batch/batch_report.h"

#include <cstdio>
#include <fstream>

#include "batch/disturbance.h"
#include "batch/frame_stats.h"
#include "batch/pass_statistics.h"

namespace {

// Text beyond 1023 characters is cut off because snprintf stops at the buffer's size. The
// pattern's conversions must match the types of the values passed, since the deduced parameter
// pack is not checked against them.
std::string format(const char* pattern, auto... values) {
  char line[1024];
  std::snprintf(line, sizeof line, pattern, values...);
  return line;
}

// A share of an empty whole is 0 rather than a division by zero: share(3, 0) is 0 and share(3, 12)
// is 0.25.
double share(double part, double whole) { return whole > 0 ? part / whole : 0; }

// The program's own size, which --size changes.
constexpr int kProgramWidth = 800;
constexpr int kProgramHeight = 600;

// Absolute milliseconds for each part of the split, under the same five keys that splitShareJson
// uses.
nlohmann::json splitJson(const FrameSplit& split) {
  return {{"evaluation", split.evaluationMs},
          {"camera", split.cameraMs},
          {"submission", split.submissionMs},
          {"present", split.presentMs},
          {"other", split.otherMs}};
}

// Each part is divided by the split's total: 6 ms of evaluation in a 24 ms total gives 0.25.
nlohmann::json splitShareJson(const FrameSplit& split) {
  const double total = split.totalMs();
  return {{"evaluation", share(split.evaluationMs, total)},
          {"camera", share(split.cameraMs, total)},
          {"submission", share(split.submissionMs, total)},
          {"present", share(split.presentMs, total)},
          {"other", share(split.otherMs, total)}};
}

// An empty optional becomes JSON null, so an unknown figure can be told apart from 0.
template <typename T>
nlohmann::json orNull(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// "1, 2, 4"
std::string passNumbers(const std::vector<const PassRecord*>& passes) {
  // The comma goes before every number but the first, so a single pass gives just its number.
  std::string text;
  for (const PassRecord* pass : passes) {
    text += (text.empty() ? "" : ", ") + std::to_string(pass->number);
  }
  return text;
}

std::string sizeText(std::int64_t bytes) {
  // Binary units with one decimal: 1536 bytes is "1.5 KiB" and 3 << 30 bytes is "3.0 GiB".
  // Anything under 1 MiB, even 0, is shown in KiB.
  if (bytes >= (std::int64_t{1} << 30)) return format("%.1f GiB", bytes / 1073741824.0);
  if (bytes >= (std::int64_t{1} << 20)) return format("%.1f MiB", bytes / 1048576.0);
  return format("%.1f KiB", bytes / 1024.0);
}

nlohmann::json statisticsJson(const RunRecord& run) {
  const MeasuredPasses measured = measuredPasses(run.passes);
  // With no measured pass, the whole statistics object is JSON null.
  if (measured.passes.empty()) return nullptr;
  const ScoreStatistics s = summarizeScores(passScores(measured.passes));
  nlohmann::json numbers = nlohmann::json::array();
  for (const PassRecord* pass : measured.passes) numbers.push_back(pass->number);
  // When hasInterval is false, the standard deviation, CV and interval figures become null rather
  // than 0, while the mean and count are still given.
  auto spread = [&](double value) {
    return s.hasInterval ? nlohmann::json(value) : nlohmann::json(nullptr);
  };
  return {{"passes", numbers},
          {"count", s.count},
          {"every_pass_disturbed", measured.everyPassDisturbed},
          {"mean_score", s.mean},
          {"sd_score", spread(s.standardDeviation)},
          {"cv", spread(s.variation)},
          {"ci95_low", spread(s.intervalLow)},
          {"ci95_high", spread(s.intervalHigh)},
          {"ci95_half_share", spread(s.intervalHalfShare)}};
}

}  // namespace

std::string headerText(const RunRecord& run) {
  std::string text;
  // Only the exact name "Vulkan" selects the Vulkan header; any other api value is reported as GL.
  if (run.api == "Vulkan") {
    text = "API:         Vulkan " + run.apiVersion + "\ndevice:      " + run.deviceName + " (" +
           run.deviceType + ")\ndriver:      " + run.driverName + ", " + run.driverInfo + "\n";
    // The present line is left out when the present mode is empty.
    if (!run.presentMode.empty()) text += "present:     " + run.presentMode + "\n";
  } else {
    text = "GL vendor:   " + run.glVendor + "\nGL renderer: " + run.glRenderer +
           "\nGL version:  " + run.glVersion + "\n";
  }
  text +=
      format("back buffer: %d x %d, %d samples (%s, anti-aliasing %s)\n", run.width, run.height,
             run.samples, run.windowed ? "windowed" : "full screen", run.antiAlias ? "on" : "off");
  // This line appears only when the render size differs from 800 x 600. Example: at 1920 x 1080
  // with the picture scaled to 1440 x 1080, the picture is narrower, so the bars are left and
  // right.
  if (run.width != kProgramWidth || run.height != kProgramHeight) {
    const char* where = "filling it";
    if (run.pictureWidth < run.width) where = "in the middle, black bars left and right";
    // A picture smaller in both directions gets the above-and-below wording, because this test
    // comes last.
    if (run.pictureHeight < run.height) where = "in the middle, black bars above and below";
    text += format("render size: %d x %d, the 800 x 600 picture scaled to %d x %d %s\n", run.width,
                   run.height, run.pictureWidth, run.pictureHeight, where);
  }
  if (run.fullScreenScaled) {
    text += format(
        "full screen: the display keeps its %d x %d mode (Wayland); the picture is scaled to fit "
        "it with its aspect kept, in black bars\n",
        run.outputWidth, run.outputHeight);
  }
  return text;
}

std::string interruptionLine(const RunRecord& run) {
  return format("interrupted by %s: the results of %d complete %s are above",
                run.interruptedBy.c_str(), run.passesCompleted,
                run.passesCompleted == 1 ? "pass" : "passes");
}

std::string systemText(const RunRecord& run) {
  const SystemInfo& s = run.system;
  // The entry count and size are shown only for a warm cache.
  std::string cache = "Mesa shader cache " + s.shaderCache.state;
  if (s.shaderCache.state == "warm") {
    cache += format(" (%lld entries, %s)", static_cast<long long>(s.shaderCache.files),
                    sizeText(s.shaderCache.bytes).c_str());
  }
  return "program:     tolvanne-batch " + s.version + ", display " + s.displayServer + ", " +
         cache + "\nmachine:     " + s.os + ", Linux " + s.kernel + " " + s.architecture + ", " +
         std::to_string(s.cpuCount) + " x " + s.cpuModel + ", " + sizeText(s.memoryBytes) +
         " memory\n";
}

std::string firstFrameLine(const RunRecord& run) {
  // Without warm-up, the first frame belongs to pass 1 and is measured there.
  if (!run.warmedUp) {
    return format("first frame: %.2f ms (measured in pass 1: no warm-up)", run.firstFrameMs);
  }
  return format("first frame: %.2f ms (warm-up: %d %s in %.2f s, not measured)", run.firstFrameMs,
                run.warmUpFrames, run.warmUpFrames == 1 ? "frame" : "frames", run.warmUpS);
}

std::string passLine(const PassRecord& pass) {
  // Frame statistics are recomputed from the pass's frame times on every call.
  FrameTimeSummary s = summarizeFrameTimes(pass.frameMs);
  std::string line = format(
      "pass %d%s: score %d, %d frames, %.2f fps, frame time p50 %.2f ms p99 %.2f ms max %.2f ms, "
      "1%% low %.2f fps, MangoHud lows 1%% %.2f fps 0.1%% %.2f fps, CPU user %.2f s system %.2f s",
      pass.number, pass.complete ? "" : " (incomplete)", pass.score, s.frames, s.meanFps, s.p50Ms,
      s.p99Ms, s.maxMs, s.onePercentLowFps, s.mangohudOnePercentLowFps,
      s.mangohudPointOnePercentLowFps, pass.cpuUserS, pass.cpuSystemS);
  const std::optional<double> others = otherProcessesCores(pass);
  // When other processes' CPU use is unknown, the disturbance check is skipped as well.
  if (!others) return line + ", other processes unknown";
  line += format(", other processes %.2f of a core", *others);
  // kDisturbedCores is printed so the reader sees the threshold that passDisturbed compared
  // against.
  if (passDisturbed(pass)) line += format(": DISTURBED (above %.2f)", kDisturbedCores);
  return line;
}

std::string statisticsLine(const RunRecord& run) {
  // Uses the same pass selection as statisticsJson, so the report and the JSON agree on which
  // passes count.
  const MeasuredPasses measured = measuredPasses(run.passes);
  if (measured.passes.empty()) return "";
  const ScoreStatistics s = summarizeScores(passScores(measured.passes));
  std::string line = (measured.passes.size() == 1 ? "score of pass " : "scores of passes ") +
                     passNumbers(measured.passes);
  if (s.hasInterval) {
    line += format(": mean %.2f, sd %.2f, CV %.2f%%, 95%% interval %.2f to %.2f (+-%.2f%%)", s.mean,
                   s.standardDeviation, 100 * s.variation, s.intervalLow, s.intervalHigh,
                   100 * s.intervalHalfShare);
  } else {
    line += format(": mean %.2f (one pass: no spread or interval)", s.mean);
  }
  // When every pass was disturbed, the line says so instead of listing exclusions. Otherwise each
  // complete disturbed pass is named as left out.
  if (measured.everyPassDisturbed) {
    line += "; every pass was disturbed";
  } else {
    std::vector<const PassRecord*> left;
    for (const PassRecord& pass : run.passes) {
      if (pass.complete && passDisturbed(pass)) left.push_back(&pass);
    }
    if (!left.empty()) {
      line += (left.size() == 1 ? "; disturbed pass " : "; disturbed passes ") + passNumbers(left) +
              " left out";
    }
  }
  return line;
}

std::string autoPassesLine(const RunRecord& run) {
  // Empty unless --passes auto ran, so reportText drops the line.
  if (!run.autoPasses) return "";
  // Every disturbed pass but the last was followed by one more.
  int replaced = 0;
  const PassRecord* last = nullptr;
  for (const PassRecord& pass : run.passes) {
    if (!pass.complete) continue;
    // A disturbed pass counts as replaced only when a later complete pass follows it. Passes 1
    // (disturbed), 2 and 3 (disturbed) give one replacement, because pass 3 is last.
    if (last && passDisturbed(*last)) ++replaced;
    last = &pass;
  }
  std::string line;
  // Any autoStop other than "interval" or "maximum", including empty, means the run ended before
  // the rule was met, and endedBy names what ended it.
  if (run.autoStop == "interval") {
    line = format(
        "passes auto: stopped after %d passes, the 95%% interval within +-%.0f%% of the "
        "mean score",
        run.passesCompleted, 100 * kAutoIntervalShare);
  } else if (run.autoStop == "maximum") {
    line = format(
        "passes auto: stopped at the maximum of %d passes, the 95%% interval not within "
        "+-%.0f%% of the mean score",
        run.maxPasses, 100 * kAutoIntervalShare);
  } else {
    line = format("passes auto: ended by %s after %d %s, before the stopping rule was met",
                  run.endedBy.c_str(), run.passesCompleted,
                  run.passesCompleted == 1 ? "pass" : "passes");
  }
  if (replaced > 0) {
    line += format("; %d disturbed %s replaced", replaced, replaced == 1 ? "pass" : "passes");
  }
  // A disturbed last pass at the maximum could not be followed by another, so it is named
  // separately.
  if (last && passDisturbed(*last) && run.autoStop == "maximum") {
    line += format("; pass %d disturbed at the maximum", last->number);
  }
  return line;
}

std::string splitLine(const FrameSplit& split) {
  const double total = split.totalMs();
  // Each part is a percentage of the split's total; an empty total shows every part as 0.
  return format(
      "frame time: evaluation %.1f%%, camera %.1f%% (the system's own work, no GL calls), "
      "draw submission %.1f%% (the system's draw calls and the driver's work inside them), "
      "Present %.1f%%, between frames %.1f%%; perf/frame_cost.py measures our instructions "
      "against the driver's",
      100 * share(split.evaluationMs, total), 100 * share(split.cameraMs, total),
      100 * share(split.submissionMs, total), 100 * share(split.presentMs, total),
      100 * share(split.otherMs, total));
}

// The average and best are the record's stored figures, not recomputed from the measured passes
// that the statistics line uses.
std::string scoresLine(const RunRecord& run) {
  return format("average %d, best %d (%d %s complete)", run.averageScore, run.bestScore,
                run.passesCompleted, run.passesCompleted == 1 ? "pass" : "passes");
}

std::string harnessLines(const RunRecord& run) {
  // A single pass reports its own score, complete or not; otherwise the record's average is used,
  // which also covers a record with no passes.
  const int score = run.passes.size() == 1 ? run.passes.front().score : run.averageScore;
  std::string text = format("Score: %d\nindividual frame times (ms): ", score);
  const char* separator = "";
  // Every pass's frame times go on one comma-separated line. The separator changes after the first
  // value, so passes run together with no break between them.
  for (const PassRecord& pass : run.passes) {
    for (double ms : pass.frameMs) {
      text += format("%s%.3f", separator, ms);
      separator = ", ";
    }
  }
  return text + "\n";
}

// Each pass object repeats passLine's summary and adds wall time, its own split and every frame
// time.
nlohmann::json runJson(const RunRecord& run) {
  nlohmann::json passes = nlohmann::json::array();
  for (const PassRecord& pass : run.passes) {
    FrameTimeSummary s = summarizeFrameTimes(pass.frameMs);
    passes.push_back({{"pass", pass.number},
                      {"complete", pass.complete},
                      {"score", pass.score},
                      {"frames", s.frames},
                      {"mean_fps", s.meanFps},
                      {"frame_time_ms", {{"p50", s.p50Ms}, {"p99", s.p99Ms}, {"max", s.maxMs}}},
                      {"one_percent_low_fps", s.onePercentLowFps},
                      {"mangohud_low_fps",
                       {{"one_percent", s.mangohudOnePercentLowFps},
                        {"point_one_percent", s.mangohudPointOnePercentLowFps}}},
                      {"cpu_user_s", pass.cpuUserS},
                      {"cpu_system_s", pass.cpuSystemS},
                      {"wall_s", pass.wallS},
                      {"other_processes_cpu_s", orNull(pass.otherProcessesCpuS)},
                      {"other_processes_cores", orNull(otherProcessesCores(pass))},
                      {"disturbed", passDisturbed(pass)},
                      {"split_ms", splitJson(pass.split)},
                      {"frame_times_ms", pass.frameMs}});
  }
  const FrameSplit split = runSplit(run);
  const bool vulkan = run.api == "Vulkan";
  const SystemInfo& system = run.system;
  const ShaderCacheState& cache = system.shaderCache;
  nlohmann::json autoPasses = nullptr;
  // auto_passes is null unless --passes auto ran; stopped_by is null when the run ended before the
  // rule was met.
  if (run.autoPasses) {
    autoPasses = {{"max_passes", run.maxPasses},
                  {"stopped_by",
                   run.autoStop.empty() ? nlohmann::json(nullptr) : nlohmann::json(run.autoStop)}};
  }
  nlohmann::json warmUp = nullptr;
  // warm_up is null when no warm-up ran.
  if (run.warmedUp) warmUp = {{"frames", run.warmUpFrames}, {"seconds", run.warmUpS}};
  // The block for the API that was not used is null, so both APIs give documents with the same
  // keys. back_buffer and render_size both carry the width and height, and render_size adds where
  // the picture sits.
  return {{"version", system.version},
          {"project_version", system.projectVersion},
          {"command_line", system.commandLine},
          {"date", system.date},
          {"os", system.os},
          {"kernel", system.kernel},
          {"architecture", system.architecture},
          {"cpu", {{"model", system.cpuModel}, {"count", system.cpuCount}}},
          {"memory_bytes", system.memoryBytes},
          {"display_server", system.displayServer},
          {"mesa_shader_cache",
           {{"state", cache.state},
            {"directory", cache.directory},
            {"entries", cache.files},
            {"bytes", cache.bytes}}},
          {"api", vulkan ? "vulkan" : "gl"},
          {"gl", vulkan ? nlohmann::json(nullptr)
                        : nlohmann::json{{"vendor", run.glVendor},
                                         {"renderer", run.glRenderer},
                                         {"version", run.glVersion}}},
          {"vulkan", vulkan ? nlohmann::json{{"deviceName", run.deviceName},
                                             {"deviceType", run.deviceType},
                                             {"driverName", run.driverName},
                                             {"driverInfo", run.driverInfo},
                                             {"apiVersion", run.apiVersion},
                                             {"presentMode", run.presentMode}}
                            : nlohmann::json(nullptr)},
          {"back_buffer", {{"width", run.width}, {"height", run.height}, {"samples", run.samples}}},
          {"render_size",
           {{"width", run.width},
            {"height", run.height},
            {"picture",
             {{"x", run.pictureX},
              {"y", run.pictureY},
              {"width", run.pictureWidth},
              {"height", run.pictureHeight}}}}},
          {"windowed", run.windowed},
          {"anti_aliasing", run.antiAlias},
          {"first_frame_ms", run.firstFrameMs},
          {"warm_up", warmUp},
          {"disturbed_above_cores", kDisturbedCores},
          {"passes", passes},
          {"passes_completed", run.passesCompleted},
          {"average_score", run.averageScore},
          {"best_score", run.bestScore},
          {"statistics", statisticsJson(run)},
          {"auto_passes", autoPasses},
          {"split_ms", splitJson(split)},
          {"split_share", splitShareJson(split)},
          {"ended_by", run.endedBy},
          {"interrupted", !run.interruptedBy.empty()},
          {"interrupted_by", run.interruptedBy.empty() ? nlohmann::json(nullptr)
                                                       : nlohmann::json(run.interruptedBy)}};
}

bool writeTextFile(const std::string& path, const std::string& text, std::string* error) {
  // trunc replaces an existing file, and binary mode keeps line breaks as written.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.flush();
  // A failed open, write or flush leaves the stream failed, so one check after the flush covers
  // all three; error is set only on failure.
  if (!out) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

std::string frameTimesText(const RunRecord& run) {
  // One header row, then one row per frame: a 16.6667 ms frame in pass 2 becomes "2,16.667".
  std::string text = "pass,frame_time_ms\n";
  for (const PassRecord& pass : run.passes) {
    for (double ms : pass.frameMs) text += format("%d,%.3f\n", pass.number, ms);
  }
  return text;
}
