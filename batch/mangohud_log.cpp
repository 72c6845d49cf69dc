/*
 * Builds MangoHud-layout CSV text from a RunRecord. The system line comes from SystemInfo and the
 * GL strings, each passed through field so a value cannot add columns or lines. Every frame of
 * every pass, in pass order, becomes one row. The scheduler column reads the sched_ext ops file at
 * the moment the text is built.
 */
#include "batch/mangohud_log.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// Line 2 is free text split at commas, without quoting.
std::string field(std::string text) {
  for (char& c : text) {
    // Commas become semicolons because the line is split at commas with no quoting.
    if (c == ',') c = ';';
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

std::string readLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  // A missing or unreadable file gives an empty line, which cpuSchedulerName reads as no sched_ext
  // scheduler.
  std::getline(in, line);
  return line;
}

}  // namespace

std::string cpuSchedulerName(const std::string& kernelRelease, const std::string& schedExt) {
  if (!schedExt.empty()) return schedExt;
  int major = 0, minor = 0;
  // A release such as "6.8.0-generic" parses as 6 and 8 and so gives EEVDF. Text without two
  // leading numbers gives an empty name.
  if (std::sscanf(kernelRelease.c_str(), "%d.%d", &major, &minor) != 2) return "";
  return major > 6 || (major == 6 && minor >= 6) ? "EEVDF" : "CFS";
}

std::string mangohudLogText(const RunRecord& run) {
  const SystemInfo& s = run.system;
  std::string text = "os,cpu,gpu,ram,kernel,driver,cpuscheduler\n";
  text += field(s.os) + "," + field(s.cpuModel) + "," + field(run.glRenderer) + "," +
          std::to_string(s.memoryBytes / 1024) + "," + field(s.kernel) + "," +
          field(run.glVersion) + "," +
          field(cpuSchedulerName(s.kernel, readLine("/sys/kernel/sched_ext/root/ops"))) + "\n";
  text +=
      "fps,frametime,cpu_load,cpu_power,gpu_load,cpu_temp,gpu_temp,gpu_core_clock,"
      "gpu_mem_clock,gpu_vram_used,gpu_power,ram_used,swap_used,process_rss,cpu_mhz,elapsed\n";
  // Sensor columns are not read here: 0, as MangoHud writes them when it does not read them.
  std::int64_t elapsedNs = 0;
  char row[160];
  for (const PassRecord& pass : run.passes) {
    for (double ms : pass.frameMs) {
      // Elapsed time is summed in rounded nanoseconds and is never reset between passes, so it
      // runs across the whole log. A 16.5 ms frame adds 16500000.
      elapsedNs += std::llround(ms * 1e6);
      // The fps column is per frame, so a 20 ms frame writes 50.000. A zero-length frame writes 0.
      std::snprintf(row, sizeof row, "%.3f,%.6f,0,0,0,0,0,0,0,0,0,0,0,0,0,%lld\n",
                    ms > 0 ? 1000.0 / ms : 0.0, ms, static_cast<long long>(elapsedNs));
      text += row;
    }
  }
  return text;
}
