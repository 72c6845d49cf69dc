// Whether other processes disturbed a pass: the CPU time the whole machine spent outside
// this process while the pass ran.
#pragma once

#include <optional>
#include <string>

#include "batch/run_record.h"

// A pass is disturbed when other processes took more than this much of one core over it.
constexpr double kDisturbedCores = 0.10;

// The machine's busy CPU time in seconds from the text of /proc/stat: user, nice, system,
// irq, softirq and steal time of the "cpu" line (guest time is inside user). Empty when
// the line is missing or malformed.
std::optional<double> machineBusySeconds(const std::string& procStat, long ticksPerSecond);

// The same read from /proc/stat now.
std::optional<double> machineBusySecondsNow();

// Other processes' CPU time over the pass, in cores (seconds a second); empty when the
// machine's time could not be read.
std::optional<double> otherProcessesCores(const PassRecord& pass);

bool passDisturbed(const PassRecord& pass);
