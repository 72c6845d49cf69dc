// The batch runner's output: text lines, JSON and the frame-time list.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "batch/run_record.h"

// The API and driver (OpenGL: GL vendor, renderer and version; Vulkan: the API version, the
// device, the driver and, with a window, the present mode) and the back buffer: four or
// five lines; one more for a render size other than 800 x 600, and one for full screen on
// Wayland.
std::string headerText(const RunRecord& run);

// The line that says a signal ended the run.
std::string interruptionLine(const RunRecord& run);
// The program and the machine: two lines.
std::string systemText(const RunRecord& run);

// The first frame's time and the warm-up, one line.
std::string firstFrameLine(const RunRecord& run);

// One line for a pass.
std::string passLine(const PassRecord& pass);

// Mean, spread and 95 % interval of the measured passes' scores, one line; empty when
// no pass is complete.
std::string statisticsLine(const RunRecord& run);

// How --passes auto ended, one line; empty for other runs.
std::string autoPassesLine(const RunRecord& run);

// Where frame time went, one line.
std::string splitLine(const FrameSplit& split);

// The average and best scores, one line.
std::string scoresLine(const RunRecord& run);

// The lines test harnesses parse: "Score: N" (the pass's score when the run has one
// pass, else the average score) and, last, every frame time of the run in order,
// "individual frame times (ms): a, b, ...".
std::string harnessLines(const RunRecord& run);

nlohmann::json runJson(const RunRecord& run);

// Writes `text` to `path`; false, with the reason, when it cannot.
bool writeTextFile(const std::string& path, const std::string& text, std::string* error);

// Every frame time of the run in milliseconds, one a line with its pass, under a
// header row.
std::string frameTimesText(const RunRecord& run);
