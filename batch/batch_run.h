// The batch runner's runs: the program's own start-up, frames and release, with the
// settings from the command line instead of the dialog.
#pragma once

#include <filesystem>

#include "app/app_state.h"
#include "batch/batch_options.h"
#include "batch/run_record.h"

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // start-up failed, or an output could not be written
constexpr int kExitUsage = 2;
constexpr int kExitFrameDiffers = 3;  // --validate: a frame is unlike its reference
// A run that SIGINT or SIGTERM ended: this plus the signal's number (130, 143), as shells
// report a process that the signal ended.
constexpr int kExitInterrupted = 128;

// SDL's video driver for --offscreen, and its dummy audio driver when no sound device
// opens (said on standard error). Call before anything starts SDL.
void prepareDrivers(const BatchOptions& options);

// The reference pictures' folder: TOLVANNE_REFERENCE_DIR when set, else the installed
// tree's share/tolvanne-bench/reference when there is one, else the source tree's
// tests/e2e/reference; absolute.
std::filesystem::path referenceFolder();

// Runs passes or frames as the options say; kExitFailure after the program's own
// failure lines when start-up fails.
int runBenchmark(const BatchOptions& options, HINSTANCE instance, RunRecord* record);

// Draws the frames of the reference pictures on the virtual clock and compares them,
// one line each on standard output.
int runValidation(const BatchOptions& options, HINSTANCE instance,
                  const std::filesystem::path& referenceDir);
