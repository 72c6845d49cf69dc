// Frame time against pass time and the frame-time distribution, one coloured line per
// pass, as a PNG picture.
#pragma once

#include <string>

#include "batch/run_record.h"

// False, with the reason, when the picture cannot be written. Without the DejaVu font
// the picture has no text, and *warning says so.
bool writeFramePlot(const std::string& path, const RunRecord& run, std::string* warning,
                    std::string* error);

// The same for two runs: the base run's passes in blue, the new run's in orange; the
// names label them in the legend.
bool writeComparePlot(const std::string& path, const RunRecord& base, const std::string& baseName,
                      const RunRecord& next, const std::string& nextName, std::string* warning,
                      std::string* error);

// A round step for about `wanted` ticks over 0..span: 1, 2 or 5 times a power of ten.
double tickStep(double span, int wanted);
