#include "batch/batch_report.h"

#include <cstdio>
#include <fstream>

#include "batch/frame_stats.h"

namespace {

std::string format(const char* pattern, auto... values) {
  char line[1024];
  std::snprintf(line, sizeof line, pattern, values...);
  return line;
}

double share(double part, double whole) { return whole > 0 ? part / whole : 0; }

// The program's own size, which --size changes.
constexpr int kProgramWidth = 800;
constexpr int kProgramHeight = 600;

nlohmann::json splitJson(const FrameSplit& split) {
  return {{"evaluation", split.evaluationMs},
          {"camera", split.cameraMs},
          {"submission", split.submissionMs},
          {"present", split.presentMs},
          {"other", split.otherMs}};
}

nlohmann::json splitShareJson(const FrameSplit& split) {
  const double total = split.totalMs();
  return {{"evaluation", share(split.evaluationMs, total)},
          {"camera", share(split.cameraMs, total)},
          {"submission", share(split.submissionMs, total)},
          {"present", share(split.presentMs, total)},
          {"other", share(split.otherMs, total)}};
}

}  // namespace

std::string headerText(const RunRecord& run) {
  std::string text =
      "GL vendor:   " + run.glVendor + "\nGL renderer: " + run.glRenderer +
      "\nGL version:  " + run.glVersion + "\n" +
      format("back buffer: %d x %d, %d samples (%s, anti-aliasing %s)\n", run.width, run.height,
             run.samples, run.windowed ? "windowed" : "full screen", run.antiAlias ? "on" : "off");
  if (run.width != kProgramWidth || run.height != kProgramHeight) {
    const char* where = "filling it";
    if (run.pictureWidth < run.width) where = "in the middle, black bars left and right";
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

std::string passLine(const PassRecord& pass) {
  FrameTimeSummary s = summarizeFrameTimes(pass.frameMs);
  return format(
      "pass %d%s: score %d, %d frames, %.2f fps, frame time p50 %.2f ms p99 %.2f ms max %.2f ms, "
      "1%% low %.2f fps, CPU user %.2f s system %.2f s",
      pass.number, pass.complete ? "" : " (incomplete)", pass.score, s.frames, s.meanFps, s.p50Ms,
      s.p99Ms, s.maxMs, s.onePercentLowFps, pass.cpuUserS, pass.cpuSystemS);
}

std::string splitLine(const FrameSplit& split) {
  const double total = split.totalMs();
  return format(
      "frame time: evaluation %.1f%%, camera %.1f%% (the system's own work, no GL calls), "
      "draw submission %.1f%% (the system's draw calls and the driver's work inside them), "
      "Present %.1f%%, between frames %.1f%%; perf/frame_cost measures our instructions "
      "against the driver's",
      100 * share(split.evaluationMs, total), 100 * share(split.cameraMs, total),
      100 * share(split.submissionMs, total), 100 * share(split.presentMs, total),
      100 * share(split.otherMs, total));
}

std::string scoresLine(const RunRecord& run) {
  return format("average %d, best %d (%d %s complete)", run.averageScore, run.bestScore,
                run.passesCompleted, run.passesCompleted == 1 ? "pass" : "passes");
}

std::string harnessLines(const RunRecord& run) {
  const int score = run.passes.size() == 1 ? run.passes.front().score : run.averageScore;
  std::string text = format("Score: %d\nindividual frame times (ms): ", score);
  const char* separator = "";
  for (const PassRecord& pass : run.passes) {
    for (double ms : pass.frameMs) {
      text += format("%s%.3f", separator, ms);
      separator = ", ";
    }
  }
  return text + "\n";
}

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
                      {"cpu_user_s", pass.cpuUserS},
                      {"cpu_system_s", pass.cpuSystemS},
                      {"split_ms", splitJson(pass.split)},
                      {"frame_times_ms", pass.frameMs}});
  }
  const FrameSplit split = runSplit(run);
  return {
      {"gl", {{"vendor", run.glVendor}, {"renderer", run.glRenderer}, {"version", run.glVersion}}},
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
      {"passes", passes},
      {"passes_completed", run.passesCompleted},
      {"average_score", run.averageScore},
      {"best_score", run.bestScore},
      {"split_ms", splitJson(split)},
      {"split_share", splitShareJson(split)},
      {"ended_by", run.endedBy},
      {"interrupted", !run.interruptedBy.empty()},
      {"interrupted_by",
       run.interruptedBy.empty() ? nlohmann::json(nullptr) : nlohmann::json(run.interruptedBy)}};
}

bool writeTextFile(const std::string& path, const std::string& text, std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.flush();
  if (!out) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

std::string frameTimesText(const RunRecord& run) {
  std::string text;
  for (const PassRecord& pass : run.passes) {
    for (double ms : pass.frameMs) text += format("%.3f\n", ms);
  }
  return text;
}
