// Controls read from the environment that let tests drive the program without a
// person: a virtual clock, Esc after N frames, dialog answers, frame capture, a
// multisample limit. Read once, on first use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvanne::win32 {

struct TestControls {
  bool virtualClock = false;              // TOLVANNE_CLOCK_STEP_MS set
  std::uint32_t clockStepMs = 0;          // TOLVANNE_CLOCK_STEP_MS
  std::uint32_t clockStartMs = 0;         // TOLVANNE_CLOCK_START
  std::int64_t escapeAfterFrames = -1;    // TOLVANNE_ESCAPE_AFTER_FRAMES, -1 = off
  std::string dialogAnswer;               // TOLVANNE_DIALOG: "", "ok" or "cancel"
  bool dialogChooseFullscreen = false;    // TOLVANNE_DIALOG_CHOOSE contains "fullscreen"
  bool dialogChooseAntiAliasOff = false;  // ... contains "aa-off"
  bool dialogTrace = false;  // TOLVANNE_DIALOG_TRACE=1: a shown dialog logs its widgets
  std::string captureDir;    // TOLVANNE_CAPTURE
  std::vector<std::int64_t> captureFrames;  // TOLVANNE_CAPTURE_FRAMES, sorted
  int multisampleMax = -1;                  // TOLVANNE_MULTISAMPLE_MAX, -1 = no limit
};

const TestControls& testControls();

// Re-reads the environment (tests that change it call this).
void reloadTestControls();

// Frames presented so far in this process; the first Present makes it 1.
std::int64_t presentedFrames();

// Called by the graphics device at each Present: counts the frame and advances the
// virtual clock. Returns the new frame number.
std::int64_t notePresent();

// True when the frame number is listed in TOLVANNE_CAPTURE_FRAMES.
bool shouldCaptureFrame(std::int64_t frame);

}  // namespace tolvanne::win32
