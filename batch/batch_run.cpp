#include "batch/batch_run.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "app/content_folder.h"
#include "app/session.h"
#include "batch/batch_report.h"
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
constexpr int kReferenceFrames[] = {2, 3, 4};

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct CpuTimes {
  double userS = 0;
  double systemS = 0;
};

CpuTimes cpuTimes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

void releaseRun(AppState* app) {
  setFramePhaseRecord(nullptr);
  releaseAll(app);
}

// Start-up with the options' settings; the program's failure box when it fails.
bool startRun(const BatchOptions& options, AppState* app, HINSTANCE instance) {
  app->windowed = options.fullscreen ? 0 : 1;
  app->antiAlias = options.antiAlias ? 1 : 0;
  tolvanne::d3d9::setRenderSize(options.width, options.height);
  if (startUp(app, instance) == 1) return true;
  showStartUpFailure();
  releaseAll(app);
  return false;
}

void describeDevice(const AppState& app, RunRecord* record) {
  tolvanne::d3d9::DriverIdentity driver = tolvanne::d3d9::driverIdentity(app.device);
  record->glVendor = driver.vendor;
  record->glRenderer = driver.renderer;
  record->glVersion = driver.version;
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
}

// The signal that ended the run ("" when none did) and the exit status it calls for.
std::string interruption() {
  return tolvanne::win32::interruptName(tolvanne::win32::interruptSignal());
}

// A waiting message is handled as the program does; false once WM_QUIT arrives.
enum class Loop { Frame, Message, Quit };
Loop handleMessage() {
  MSG msg;
  if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) return Loop::Frame;
  if (GetMessageA(&msg, nullptr, 0, 0) == 0) return Loop::Quit;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
  return Loop::Message;
}

}  // namespace

void prepareDrivers(const BatchOptions& options) {
  if (options.offscreen) setenv("SDL_VIDEODRIVER", "offscreen", 1);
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
  if (chosen && *chosen) return fs::absolute(chosen, ignored);
  const fs::path installed = installedShareFolder(runningProgram()) / "reference";
  if (fs::is_directory(installed, ignored)) return installed;
  return fs::absolute(TOLVANNE_REFERENCE_DIR_DEFAULT, ignored);
}

int runBenchmark(const BatchOptions& options, HINSTANCE instance, RunRecord* record) {
  AppState app;
  if (!startRun(options, &app, instance)) return kExitFailure;
  describeDevice(app, record);

  FramePhaseTimes phases;
  setFramePhaseRecord(&phases);
  PassRecord pass;
  CpuTimes passCpu = cpuTimes();
  std::int64_t lastEnd = nowNs();
  int framesDrawn = 0;
  auto closeRecord = [&](bool complete) {
    CpuTimes now = cpuTimes();
    pass.complete = complete;
    pass.cpuUserS = now.userS - passCpu.userS;
    pass.cpuSystemS = now.systemS - passCpu.systemS;
    record->passes.push_back(pass);
    passCpu = now;
    pass = PassRecord{};
    pass.number = static_cast<int>(record->passes.size()) + 1;
  };

  for (;;) {
    Loop step = handleMessage();
    if (step == Loop::Quit) {
      // An interrupt closes the window as the close box does.
      record->interruptedBy = interruption();
      record->endedBy = record->interruptedBy.empty() ? "quit" : "interrupted";
      break;
    }
    if (step == Loop::Message) continue;
    const int passesBefore = app.passCount;
    const int goOn = renderFrame(&app);
    const std::int64_t end = nowNs();
    pass.frameMs.push_back((end - lastEnd) / 1e6);
    pass.split += FrameSplit{
        (phases.evaluated - phases.start) / 1e6, (phases.camera - phases.evaluated) / 1e6,
        (phases.submitted - phases.camera) / 1e6, (phases.presented - phases.submitted) / 1e6,
        ((end - lastEnd) - (phases.presented - phases.start)) / 1e6};
    pass.score = app.currentScore;
    lastEnd = end;
    ++framesDrawn;
    if (app.passCount > passesBefore) closeRecord(true);
    if (goOn == 0) {
      record->endedBy = "escape";
      break;
    }
    if (options.frames > 0 && framesDrawn >= options.frames) {
      record->endedBy = "frames";
      break;
    }
    if (options.frames == 0 && app.passCount >= options.passes) {
      record->endedBy = "passes";
      break;
    }
  }
  if (!pass.frameMs.empty()) closeRecord(false);
  record->passesCompleted = app.passCount;
  record->averageScore = app.averageScore;
  record->bestScore = app.bestScore;
  releaseRun(&app);
  return kExitOk;
}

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
    while (frame < wanted && !stopped) {
      Loop step = handleMessage();
      if (step == Loop::Quit) stopped = true;
      if (step != Loop::Frame) continue;
      if (renderFrame(&app) == 0) stopped = true;
      ++frame;
    }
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
  if (int signal = tolvanne::win32::interruptSignal(); signal != 0) {
    std::printf("validation interrupted by %s\n", interruption().c_str());
    std::fflush(stdout);
    return kExitInterrupted + signal;
  }
  std::printf("%s\n", differing == 0 ? "validation passed" : "validation FAILED");
  std::fflush(stdout);
  return differing == 0 ? kExitOk : kExitFrameDiffers;
}
