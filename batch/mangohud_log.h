// The run's frame times in MangoHud's CSV log layout, which MangoHud log viewers read:
// the system line, the column names, one row per measured frame.
#pragma once

#include <string>

#include "batch/run_record.h"

std::string mangohudLogText(const RunRecord& run);

// The kernel's CPU scheduler: the sched_ext scheduler when one is loaded (`schedExt`,
// the text of /sys/kernel/sched_ext/root/ops), else the fair scheduler of the release:
// EEVDF from Linux 6.6 on, CFS before.
std::string cpuSchedulerName(const std::string& kernelRelease, const std::string& schedExt);
