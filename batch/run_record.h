// What a batch run measured: the driver, the back buffer, every pass and frame.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "batch/system_info.h"

// Time a frame spent in each step, in milliseconds. Evaluation (motions and score) and
// camera are the system's own work, without GL calls; `submission` (Clear to EndScene)
// is the system's draw calls together with the driver's work inside them; `present` is
// inside Present (resolve, swap, waiting for the GPU); `other` is the rest of the frame
// interval (the message loop).
struct FrameSplit {
  double evaluationMs = 0;
  double cameraMs = 0;
  double submissionMs = 0;
  double presentMs = 0;
  double otherMs = 0;

  double totalMs() const { return evaluationMs + cameraMs + submissionMs + presentMs + otherMs; }
};

FrameSplit& operator+=(FrameSplit& total, const FrameSplit& frame);

struct PassRecord {
  int number = 1;
  bool complete = false;  // the timeline ran out; otherwise the run stopped inside it
  int score = 0;          // as the program scores it (so far, when not complete)
  std::vector<double> frameMs;
  FrameSplit split;     // totals over the pass
  double cpuUserS = 0;  // this process, all threads
  double cpuSystemS = 0;
  double wallS = 0;  // the pass's real time
  // The CPU time the rest of the machine spent while the pass ran; empty when unknown.
  std::optional<double> otherProcessesCpuS;
};

struct RunRecord {
  std::string api = "OpenGL";  // or "Vulkan"
  std::string glVendor;        // OpenGL: GL_VENDOR, GL_RENDERER, GL_VERSION
  std::string glRenderer;
  std::string glVersion;
  std::string deviceName;  // Vulkan: the device, its driver and API version, and the
  std::string deviceType;  // window's present mode (empty headless)
  std::string driverName;
  std::string driverInfo;
  std::string apiVersion;
  std::string presentMode;
  int width = 0;  // the back buffer: the render size
  int height = 0;
  int samples = 0;
  int pictureX = 0;  // where the 800 x 600 picture lies in it
  int pictureY = 0;
  int pictureWidth = 0;
  int pictureHeight = 0;
  bool windowed = true;
  bool antiAlias = true;
  // Full screen on a display server that keeps the output's mode (Wayland): the picture
  // is scaled to fit the output, whose size this is.
  bool fullScreenScaled = false;
  int outputWidth = 0;
  int outputHeight = 0;
  std::vector<PassRecord> passes;
  int passesCompleted = 0;
  int averageScore = 0;  // as the overlay shows them
  int bestScore = 0;
  std::string endedBy;        // "passes", "frames", "escape", "quit" or "interrupted"
  std::string interruptedBy;  // "SIGINT" or "SIGTERM" when interrupted

  SystemInfo system;
  double firstFrameMs = 0;  // from the start of the loop to the end of the first frame
  bool warmedUp = false;    // unmeasured frames came before pass 1
  int warmUpFrames = 0;     // the first frame included
  double warmUpS = 0;
  bool autoPasses = false;  // --passes auto
  int maxPasses = 0;        // its maximum
  std::string autoStop;     // "interval" or "maximum"; empty when ended otherwise
};

// Totals over every pass.
FrameSplit runSplit(const RunRecord& run);
