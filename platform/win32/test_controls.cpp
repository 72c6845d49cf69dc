/*
 * Reads the TOLVANNE_* environment variables into one TestControls record. The first call to
 * testControls() builds it, and reloadTestControls() rebuilds it in place, so references handed
 * out earlier see the new values. A process-wide atomic counts presented frames; timeGetTime
 * derives the virtual clock from that count. shouldCaptureFrame checks a frame number against the
 * sorted capture list.
 */
#include "platform/win32/test_controls.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <sstream>

namespace tolvanne::win32 {
namespace {

TestControls readControls() {
  TestControls controls;
  auto text = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  };
  // A value counts only when the whole string is a decimal number: "12ms" or an unset variable
  // gives the fallback.
  auto number = [&](const char* name, std::int64_t fallback) {
    std::string value = text(name);
    if (value.empty()) return fallback;
    char* end = nullptr;
    long long parsed = std::strtoll(value.c_str(), &end, 10);
    return (end && *end == '\0') ? static_cast<std::int64_t>(parsed) : fallback;
  };
  std::int64_t step = number("TOLVANNE_CLOCK_STEP_MS", -1);
  // A step of 0 still turns the virtual clock on, which then stays at the start time.
  if (step >= 0) {
    controls.virtualClock = true;
    controls.clockStepMs = static_cast<std::uint32_t>(step);
    controls.clockStartMs = static_cast<std::uint32_t>(number("TOLVANNE_CLOCK_START", 0));
  }
  controls.escapeAfterFrames = number("TOLVANNE_ESCAPE_AFTER_FRAMES", -1);
  controls.dialogAnswer = text("TOLVANNE_DIALOG");
  std::string choose = text("TOLVANNE_DIALOG_CHOOSE");
  std::stringstream items(choose);
  // Items are matched exactly, without trimming: "fullscreen,aa-off" sets both flags, " aa-off"
  // sets neither.
  for (std::string item; std::getline(items, item, ',');) {
    if (item == "fullscreen") controls.dialogChooseFullscreen = true;
    if (item == "aa-off") controls.dialogChooseAntiAliasOff = true;
  }
  controls.dialogTrace = text("TOLVANNE_DIALOG_TRACE") == "1";
  controls.captureDir = text("TOLVANNE_CAPTURE");
  std::stringstream frames(text("TOLVANNE_CAPTURE_FRAMES"));
  for (std::string item; std::getline(frames, item, ',');) {
    char* end = nullptr;
    long long frame = std::strtoll(item.c_str(), &end, 10);
    // Malformed, empty and non-positive items are dropped, so "3,x,0,1" gives {1, 3}.
    if (!item.empty() && end && *end == '\0' && frame > 0) controls.captureFrames.push_back(frame);
  }
  // Sorted so that shouldCaptureFrame can use a binary search.
  std::sort(controls.captureFrames.begin(), controls.captureFrames.end());
  controls.multisampleMax = static_cast<int>(number("TOLVANNE_MULTISAMPLE_MAX", -1));
  return controls;
}

TestControls& mutableControls() {
  static TestControls controls = readControls();
  return controls;
}

// Stays 0 until the first notePresent(), which makes it 1.
std::atomic<std::int64_t> frames{0};

}  // namespace

const TestControls& testControls() { return mutableControls(); }

void reloadTestControls() { mutableControls() = readControls(); }

std::int64_t presentedFrames() { return frames.load(); }

std::int64_t notePresent() { return ++frames; }

bool shouldCaptureFrame(std::int64_t frame) {
  const TestControls& controls = testControls();
  // An empty capture directory turns capture off, whatever frames are listed.
  return !controls.captureDir.empty() &&
         std::binary_search(controls.captureFrames.begin(), controls.captureFrames.end(), frame);
}

}  // namespace tolvanne::win32
