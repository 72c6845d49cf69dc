/*
 * Measures how busy the rest of the machine was during a pass and turns that into a disturbed flag
 * for the pass.
 */
#include "batch/disturbance.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

std::optional<double> machineBusySeconds(const std::string& procStat, long ticksPerSecond) {
  std::istringstream in(procStat);
  std::string label;
  // Accepts only a line that starts with the aggregate cpu label, with a positive tick rate; eight
  // counters must follow.
  if (!(in >> label) || label != "cpu" || ticksPerSecond <= 0) return std::nullopt;
  // user nice system idle iowait irq softirq steal
  unsigned long long field[8] = {};
  for (unsigned long long& value : field) {
    if (!(in >> value)) return std::nullopt;
  }
  // Idle and iowait are left out. With 100 ticks a second, 12345 busy ticks give 123.45 seconds.
  const unsigned long long busy = field[0] + field[1] + field[2] + field[5] + field[6] + field[7];
  return static_cast<double>(busy) / static_cast<double>(ticksPerSecond);
}

std::optional<double> machineBusySecondsNow() {
  std::ifstream in("/proc/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  return machineBusySeconds(line, sysconf(_SC_CLK_TCK));
}

std::optional<double> otherProcessesCores(const PassRecord& pass) {
  if (!pass.otherProcessesCpuS || pass.wallS <= 0) return std::nullopt;
  // For example, 3 seconds of other processes' CPU over a 20-second pass gives 0.15 cores, which
  // is above kDisturbedCores.
  return *pass.otherProcessesCpuS / pass.wallS;
}

bool passDisturbed(const PassRecord& pass) {
  const std::optional<double> cores = otherProcessesCores(pass);
  return cores && *cores > kDisturbedCores;
}
