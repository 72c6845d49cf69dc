/*
 * Runs the program's own start-up, message loop and release in two batch modes: a benchmark that
 * fills a RunRecord with frame times, per-pass CPU use and the reason the run ended, and a
 * validation that draws fixed frames on a virtual clock and compares them with PNG references.
 * Both modes start with startRun, draw through handleMessage and renderFrame, and end with
 * releaseRun. The benchmark reads each frame's phase times from the FramePhaseTimes it registers
 * with setFramePhaseRecord, so that record is set before the first frame and cleared before
 * release. An optional warm-up restarts the app's timeline and scores, so its passes never count.
 * prepareDrivers only sets environment variables, so it must run before SDL starts.
 */
#include "batch/batch_run.h"

#include <SDL.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/content_folder.h"
#include "app/session.h"
#include "batch/batch_report.h"
#include "batch/disturbance.h"
#include "batch/pass_statistics.h"
#include "batch/warm_up.h"
#include "bench/frame_driver.h"
#include "frame_check/png_file.h"
#include "frame_check/reference_compare.h"
#include "platform/d3d9/device_queries.h"
#include "platform/dsound/dsound.h"
#include "platform/win32/display_queries.h"
#include "platform/win32/interrupts.h"
#include "platform/win32/test_controls.h"

namespace {

namespace fs = std::filesystem;

// The reference pictures: frames 2, 3 and 4 at 8 375 ms a frame.
constexpr std::uint32_t kReferenceStepMs = 8375;
// Frame N is compared at (N - 1) * kReferenceStepMs, so frame 2 is at 8375 ms and frame 4 at 25125
// ms. The values must rise, because runValidation only counts frames forward.
constexpr int kReferenceFrames[] = {2, 3, 4};

// Uses the steady clock, so frame and pass durations taken as differences do not move when the
// wall clock is adjusted.
std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// This process's CPU time (all threads) and the whole machine's, at one moment.
struct CpuSample {
  // Taken on the same clock as the frame times, so wallS matches the frames' own timing.
  std::int64_t atNs = 0;
  double userS = 0;
  double systemS = 0;
  // Empty when machineBusySecondsNow gives nothing; measurePassCpu then leaves otherProcessesCpuS
  // unset.
  std::optional<double> machineBusyS;
};

// The machine's busy time is read first, then this process's rusage, then the timestamp. Each
// timeval becomes seconds: 2 s plus 500000 µs gives 2.5.
CpuSample sampleCpu() {
  CpuSample sample;
  sample.machineBusyS = machineBusySecondsNow();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  sample.userS = seconds(usage.ru_utime);
  sample.systemS = seconds(usage.ru_stime);
  sample.atNs = nowNs();
  return sample;
}

// Every field is end minus start. For example, if the machine's busy time rose by 3.0 s while this
// process used 2.2 s, other processes get 0.8 s.
void measurePassCpu(const CpuSample& start, const CpuSample& end, PassRecord* pass) {
  pass->cpuUserS = end.userS - start.userS;
  pass->cpuSystemS = end.systemS - start.systemS;
  pass->wallS = (end.atNs - start.atNs) / 1e9;
  if (start.machineBusyS && end.machineBusyS) {
    // The kernel counts the machine's time in ticks and ours exactly: a quiet machine can
    // come out a little below zero.
    const double others =
        (*end.machineBusyS - *start.machineBusyS) - (pass->cpuUserS + pass->cpuSystemS);
    pass->otherProcessesCpuS = std::max(others, 0.0);
  }
}

// The phase record is cleared first because it points at the FrameLoop inside runBenchmark's stack
// frame.
void releaseRun(AppState* app) {
  setFramePhaseRecord(nullptr);
  releaseAll(app);
}

// Start-up with the options' settings; the program's failure box when it fails.
bool startRun(const BatchOptions& options, AppState* app, HINSTANCE instance) {
  // windowed is the inverse of --fullscreen. startUp reports success as 1; any other result shows
  // the failure box and releases whatever was made.
  app->windowed = options.fullscreen ? 0 : 1;
  app->antiAlias = options.antiAlias ? 1 : 0;
  tolvanne::d3d9::setRenderSize(options.width, options.height);
  if (startUp(app, instance) == 1) return true;
  showStartUpFailure();
  releaseAll(app);
  return false;
}

// Copies the driver's identity, the render target's size and picture rectangle, and the sample
// count into the record. A run counts as scaled only in full screen when the scaling keeps the
// output mode. An empty display server means SDL reported no current video driver.
void describeDevice(const AppState& app, RunRecord* record) {
  tolvanne::d3d9::DriverIdentity driver = tolvanne::d3d9::driverIdentity(app.device);
  record->api = driver.api;
  record->glVendor = driver.vendor;
  record->glRenderer = driver.renderer;
  record->glVersion = driver.version;
  record->deviceName = driver.deviceName;
  record->deviceType = driver.deviceType;
  record->driverName = driver.driverName;
  record->driverInfo = driver.driverInfo;
  record->apiVersion = driver.apiVersion;
  record->presentMode = driver.presentMode;
  tolvanne::d3d9::RenderTarget target = tolvanne::d3d9::renderTarget(app.device);
  record->width = target.width;
  record->height = target.height;
  record->pictureX = target.pictureX;
  record->pictureY = target.pictureY;
  record->pictureWidth = target.pictureWidth;
  record->pictureHeight = target.pictureHeight;
  record->samples = tolvanne::d3d9::backBufferSamples(app.device);
  record->windowed = app.windowed != 0;
  record->antiAlias = app.antiAlias != 0;
  tolvanne::win32::FullScreenScaling scaling = tolvanne::win32::fullScreenScaling();
  record->fullScreenScaled = !record->windowed && scaling.keepsOutputMode;
  record->outputWidth = scaling.outputWidth;
  record->outputHeight = scaling.outputHeight;
  const char* video = SDL_GetCurrentVideoDriver();
  record->system.displayServer = video ? video : "";
}

// The signal that ended the run ("" when none did) and the exit status it calls for.
std::string interruption() {
  return tolvanne::win32::interruptName(tolvanne::win32::interruptSignal());
}

// WM_QUIT ended the loop: the close box, or an interrupt, which closes the window as the
// close box does.
void endByQuit(RunRecord* record) {
  record->interruptedBy = interruption();
  // An empty signal name means the close box sent the quit.
  record->endedBy = record->interruptedBy.empty() ? "quit" : "interrupted";
}

// A waiting message is handled as the program does; false once WM_QUIT arrives.
enum class Loop { Frame, Message, Quit };
// PeekMessage with PM_NOREMOVE only checks the queue; GetMessage then takes the message and
// returns 0 for WM_QUIT. An empty queue returns Frame.
Loop handleMessage() {
  MSG msg;
  if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) return Loop::Frame;
  if (GetMessageA(&msg, nullptr, 0, 0) == 0) return Loop::Quit;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
  return Loop::Message;
}

// The message loop's frames and when the last one ended.
struct FrameLoop {
  AppState* app = nullptr;
  FramePhaseTimes phases;
  std::int64_t lastEnd = 0;
};

struct DrawnFrame {
  bool quit = false;    // WM_QUIT came first: no frame was drawn
  bool escape = false;  // drawn, and Esc is down
  // True when the app's pass count rose while this frame was drawn.
  bool passClosed = false;
  double ms = 0;  // since the end of the frame before
  FrameSplit split;
};

// Handles waiting messages, then draws one frame.
DrawnFrame nextFrame(FrameLoop* loop) {
  DrawnFrame frame;
  // Every waiting message is handled before drawing, so a frame is drawn only once the queue is
  // empty.
  for (Loop step = handleMessage(); step != Loop::Frame; step = handleMessage()) {
    if (step == Loop::Quit) {
      frame.quit = true;
      return frame;
    }
  }
  const int passesBefore = loop->app->passCount;
  frame.escape = renderFrame(loop->app) == 0;
  const std::int64_t end = nowNs();
  const FramePhaseTimes& phases = loop->phases;
  // Measured from the end of the previous frame, so message handling counts toward this frame. The
  // split's last part is whatever lies outside start to presented: a 20 ms frame whose phases span
  // 16 ms leaves 4 ms.
  frame.ms = (end - loop->lastEnd) / 1e6;
  frame.split = FrameSplit{
      (phases.evaluated - phases.start) / 1e6, (phases.camera - phases.evaluated) / 1e6,
      (phases.submitted - phases.camera) / 1e6, (phases.presented - phases.submitted) / 1e6,
      ((end - loop->lastEnd) - (phases.presented - phases.start)) / 1e6};
  frame.passClosed = loop->app->passCount > passesBefore;
  // The next frame is measured from this end.
  loop->lastEnd = end;
  return frame;
}

// The timeline and the scores start again, as at start-up.
void restartTimeline(AppState* app) {
  app->frameCount = 0;
  app->currentScore = 0;
  app->scoreTotal = 0;
  app->passCount = 0;
  app->averageScore = 0;
  app->bestScore = 0;
  // Pass timing restarts from timeGetTime, as at start-up.
  app->passStart = timeGetTime();
}

// Unmeasured frames until the frame time has settled, then the timeline from its start.
// False when the run was ended meanwhile (record->endedBy says how). Either way the
// passes that ended during the warm-up do not count.
bool warmUp(FrameLoop* loop, RunRecord* record) {
  // Every warm-up frame goes into frameMs, and warmUpDone judges settling from the whole list. A
  // quit or Esc sets ended. The timeline is restarted either way.
  std::vector<double> frameMs;
  record->warmedUp = true;
  bool ended = false;
  while (!ended) {
    DrawnFrame frame = nextFrame(loop);
    if (frame.quit) {
      endByQuit(record);
      ended = true;
      break;
    }
    frameMs.push_back(frame.ms);
    record->warmUpFrames = static_cast<int>(frameMs.size());
    record->warmUpS += frame.ms / 1000.0;
    // In a warm-up run, this is the only place the first frame's time is recorded; runBenchmark
    // records it only without a warm-up.
    if (frameMs.size() == 1) record->firstFrameMs = frame.ms;
    if (frame.escape) {
      record->endedBy = "escape";
      ended = true;
    } else if (warmUpDone(frameMs)) {
      break;
    }
  }
  restartTimeline(loop->app);
  // Resets the reference time so the first measured frame excludes the warm-up's last frame and
  // the restart.
  loop->lastEnd = nowNs();
  return !ended;
}

// The scores are copied out of app before release.
void finishRun(AppState* app, RunRecord* record) {
  record->passesCompleted = app->passCount;
  record->averageScore = app->averageScore;
  record->bestScore = app->bestScore;
  releaseRun(app);
}

}  // namespace

void prepareDrivers(const BatchOptions& options) {
  // Both variables are overwritten if already set. A sound device that opens is only probed and
  // released; only a failed open selects SDL's dummy audio.
  if (options.offscreen) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("TOLVANNE_API", options.api.c_str(), 1);
  IDirectSound8* probe = nullptr;
  if (DirectSoundCreate8(nullptr, &probe, nullptr) == DS_OK && probe) {
    probe->Release();
    return;
  }
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::fprintf(stderr, "tolvanne-batch: no sound device opens; using SDL's dummy audio driver\n");
}

fs::path referenceFolder() {
  const char* chosen = std::getenv("TOLVANNE_REFERENCE_DIR");
  std::error_code ignored;
  // An empty variable counts as unset. The error_code overloads report failures through `ignored`
  // instead of throwing.
  if (chosen && *chosen) return fs::absolute(chosen, ignored);
  const fs::path installed = installedShareFolder(runningProgram()) / "reference";
  if (fs::is_directory(installed, ignored)) return installed;
  return fs::absolute(TOLVANNE_REFERENCE_DIR_DEFAULT, ignored);
}

int runBenchmark(const BatchOptions& options, HINSTANCE instance, RunRecord* record) {
  AppState app;
  if (!startRun(options, &app, instance)) return kExitFailure;
  describeDevice(app, record);

  FrameLoop loop;
  loop.app = &app;
  setFramePhaseRecord(&loop.phases);
  loop.lastEnd = nowNs();
  // A warm-up that ends the run still reports kExitOk, with no passes recorded.
  if (options.warmUp && !warmUp(&loop, record)) {
    finishRun(&app, record);
    return kExitOk;
  }
  record->autoPasses = options.autoPasses;
  // maxPasses is recorded only for --passes auto and is zero otherwise.
  record->maxPasses = options.autoPasses ? options.maxPasses : 0;

  PassRecord pass;
  CpuSample passStart = sampleCpu();
  int framesDrawn = 0;
  // The CPU sample that closes one pass also opens the next, so no time is lost between passes.
  // Numbers follow the record count: after the first push the next pass is 2.
  auto closeRecord = [&](bool complete) {
    const CpuSample now = sampleCpu();
    pass.complete = complete;
    measurePassCpu(passStart, now, &pass);
    record->passes.push_back(pass);
    passStart = now;
    pass = PassRecord{};
    pass.number = static_cast<int>(record->passes.size()) + 1;
  };

  for (;;) {
    DrawnFrame frame = nextFrame(&loop);
    if (frame.quit) {
      endByQuit(record);
      break;
    }
    // Each frame is added before the pass is closed, so the frame that ends a pass belongs to it.
    pass.frameMs.push_back(frame.ms);
    pass.split += frame.split;
    pass.score = app.currentScore;
    if (++framesDrawn == 1 && !options.warmUp) record->firstFrameMs = frame.ms;
    if (frame.passClosed) closeRecord(true);
    if (frame.escape) {
      record->endedBy = "escape";
      break;
    }
    // Checked after closing, so a frame limit that lands on a pass boundary still records that
    // pass as complete.
    if (options.frames > 0 && framesDrawn >= options.frames) {
      record->endedBy = "frames";
      break;
    }
    if (options.autoPasses && frame.passClosed) {
      // Disturbed passes never count towards the rule, even when they are all there is.
      const MeasuredPasses measured = measuredPasses(record->passes);
      const bool settled = !measured.everyPassDisturbed &&
                           stoppingRuleMet(summarizeScores(passScores(measured.passes)));
      // app.passCount counts only passes since the timeline restart, so warm-up passes never reach
      // maxPasses.
      if (settled || app.passCount >= options.maxPasses) {
        record->endedBy = "passes";
        record->autoStop = settled ? "interval" : "maximum";
        break;
      }
    }
    if (options.passes > 0 && app.passCount >= options.passes) {
      record->endedBy = "passes";
      break;
    }
  }
  // After a pass has just closed, pass is empty and nothing more is added. Otherwise the frames
  // drawn since then become an incomplete pass.
  if (!pass.frameMs.empty()) closeRecord(false);
  finishRun(&app, record);
  return kExitOk;
}

// The environment is changed first, and then reloadTestControls is called so the virtual clock and
// escape settings take effect before start-up.
int runValidation(const BatchOptions& options, HINSTANCE instance, const fs::path& referenceDir) {
  // The reference pictures were drawn on the virtual clock from the first frame of the
  // process on, the first pass's timeline with them.
  setenv("TOLVANNE_CLOCK_STEP_MS", std::to_string(kReferenceStepMs).c_str(), 1);
  unsetenv("TOLVANNE_CLOCK_START");
  unsetenv("TOLVANNE_ESCAPE_AFTER_FRAMES");
  tolvanne::win32::reloadTestControls();

  AppState app;
  if (!startRun(options, &app, instance)) return kExitFailure;
  RunRecord record;
  describeDevice(app, &record);
  std::fputs(headerText(record).c_str(), stdout);

  int differing = 0;
  int frame = 0;
  for (int wanted : kReferenceFrames) {
    bool stopped = false;
    // frame counts the frames drawn. The loop stops once frame equals wanted, so the back buffer
    // read next holds frame wanted.
    while (frame < wanted && !stopped) {
      Loop step = handleMessage();
      if (step == Loop::Quit) stopped = true;
      // A handled message loops again without drawing. After a quit, stopped ends the loop.
      if (step != Loop::Frame) continue;
      // A frame drawn with Esc down still counts and stops only the frames that follow it.
      if (renderFrame(&app) == 0) stopped = true;
      ++frame;
    }
    // A frame that was never drawn counts as differing and ends the comparisons. A missing
    // reference is counted too, but later frames are still checked.
    if (frame < wanted) {
      if (tolvanne::win32::interruptSignal() != 0) {
        std::printf("frame %d: not drawn (interrupted by %s)\n", wanted, interruption().c_str());
      } else {
        std::printf("frame %d: not drawn (the run was ended)\n", wanted);
      }
      ++differing;
      break;
    }
    tolvanne::d3d9::BackBufferImage shot = tolvanne::d3d9::readBackBuffer(app.device);
    // At another render size, the picture as the references were drawn: 800 x 600.
    tolvanne::framecheck::RgbaImage image = tolvanne::framecheck::pictureAtFrameSize(
        {shot.width, shot.height, std::move(shot.rgba)}, record.pictureX, record.pictureY,
        record.pictureWidth, record.pictureHeight);
    const std::string name = "default-scene-" + std::to_string(wanted) + ".png";
    const fs::path referencePath = referenceDir / name;
    tolvanne::framecheck::RgbaImage reference;
    std::string error;
    // For example, frame 3 is labelled 2 * 8375 = 16750 ms.
    const std::uint32_t atMs = kReferenceStepMs * static_cast<std::uint32_t>(wanted - 1);
    if (!tolvanne::framecheck::readPng(referencePath, &reference, &error)) {
      std::printf("frame %d at %u ms: no reference (%s)\n", wanted, atMs, error.c_str());
      ++differing;
      continue;
    }
    tolvanne::framecheck::ReferenceComparison result =
        tolvanne::framecheck::compareWithReference(image, reference);
    const bool same = result.matches();
    differing += same ? 0 : 1;
    std::printf(
        "frame %d at %u ms: %s %s (mean difference %.2f, far pixels %d, limit %d; mean luma "
        "%.1f, deviation %.1f)\n",
        wanted, atMs, same ? "matches" : "DIFFERS from", name.c_str(), result.meanDifference,
        result.farPixels, result.farPixelLimit, result.meanLuma, result.lumaDeviation);
  }
  releaseRun(&app);
  // An interrupt outranks the comparison result: SIGINT (2) exits with 130.
  if (int signal = tolvanne::win32::interruptSignal(); signal != 0) {
    std::printf("validation interrupted by %s\n", interruption().c_str());
    std::fflush(stdout);
    return kExitInterrupted + signal;
  }
  std::printf("%s\n", differing == 0 ? "validation passed" : "validation FAILED");
  std::fflush(stdout);
  // Any differing or missing frame exits with kExitFrameDiffers.
  return differing == 0 ? kExitOk : kExitFrameDiffers;
}
