// Frame time against pass time and the frame-time distribution, one coloured line per
// pass, as a PNG picture.
#pragma once

#include <string>

#include "batch/run_record.h"

// False, with the reason, when the picture cannot be written. Without the DejaVu font
// the picture has no text, and *warning says so.
bool writeFramePlot(const std::string& path, const RunRecord& run, std::string* warning,
                    std::string* error);

// A round step for about `wanted` ticks over 0..span: 1, 2 or 5 times a power of ten.
double tickStep(double span, int wanted);
