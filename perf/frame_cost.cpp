// The benchmark's own frames for perf/frame_cost.py: the real startUp, renderFrame and
// releaseAll on the default content, windowed, without anti-aliasing, on the virtual
// clock (a fixed step a frame, so every run draws the same frames), for a fixed frame
// count, on OpenGL or Vulkan. Prints the API calls and the C++ heap allocations per frame
// (the first frame, which makes the vertex arrays, left out) and the pipelines that frames
// made (Vulkan); the script counts instructions under callgrind.
//
//   tolvanne-perf-frame-cost [--frames N] [--step-ms MS] [--data DIR] [--api gl|vulkan]
//                            [--size WxH]
//
// --size renders at another size (what our code does per frame does not depend on it).
//
// DIR (default: data/ beside the build's perf/ folder) holds DataC.pac. Headless and on
// SDL's dummy audio driver unless the environment says otherwise.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "app/app_state.h"
#include "app/session.h"
#include "bench/frame_driver.h"
#include "perf/allocation_counter.h"
#include "platform/d3d9/device_queries.h"
#include "platform/win32/resource_table.h"
#include "platform/win32/test_controls.h"

using tolvanne::perf::allocations;
using tolvanne::perf::countAllocations;

namespace {

namespace fs = std::filesystem;

// 300 frames of 113 ms: a whole pass (298 frames, its fades included) and two of the next.
constexpr int kDefaultFrames = 300;
constexpr int kDefaultStepMs = 113;

void pumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

int usage(const char* program) {
  std::fprintf(
      stderr, "usage: %s [--frames N] [--step-ms MS] [--data DIR] [--api gl|vulkan] [--size WxH]\n",
      program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = kDefaultFrames;
  int stepMs = kDefaultStepMs;
  std::error_code ignored;
  fs::path data = fs::read_symlink("/proc/self/exe", ignored).parent_path().parent_path() / "data";
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) return usage(argv[0]);
    if (std::strcmp(argv[i], "--frames") == 0) {
      frames = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--step-ms") == 0) {
      stepMs = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--data") == 0) {
      data = argv[i + 1];
    } else if (std::strcmp(argv[i], "--api") == 0) {
      if (std::strcmp(argv[i + 1], "gl") != 0 && std::strcmp(argv[i + 1], "vulkan") != 0) {
        return usage(argv[0]);
      }
      setenv("TOLVANNE_API", argv[i + 1], 1);
    } else if (std::strcmp(argv[i], "--size") == 0) {
      int width = 0;
      int height = 0;
      if (std::sscanf(argv[i + 1], "%dx%d", &width, &height) != 2 || width < 1 || height < 1) {
        return usage(argv[0]);
      }
      tolvanne::d3d9::setRenderSize(width, height);
    } else {
      return usage(argv[0]);
    }
  }
  if (frames < 1 || stepMs < 1) return usage(argv[0]);
  if (chdir(data.c_str()) != 0) {
    std::fprintf(stderr, "frame cost: cannot enter %s\n", data.c_str());
    return 1;
  }
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("TOLVANNE_CLOCK_STEP_MS", std::to_string(stepMs).c_str(), 1);
  unsetenv("TOLVANNE_CLOCK_START");
  unsetenv("TOLVANNE_ESCAPE_AFTER_FRAMES");
  unsetenv("TOLVANNE_CAPTURE");
  tolvanne::win32::reloadTestControls();

  AppState app;
  app.windowed = 1;
  app.antiAlias = 0;
  if (startUp(&app, tolvanne::win32::moduleInstance(&tolvanneProgramResources)) != 1) {
    showStartUpFailure();
    releaseAll(&app);
    return 1;
  }
  const std::string api = tolvanne::d3d9::driverIdentity(app.device).api;
  const std::uint64_t pipelines = tolvanne::d3d9::pipelinesMade(app.device);
  std::uint64_t apiCalls = 0;
  for (int i = 0; i < frames; ++i) {
    pumpMessages();
    countAllocations = i > 0;
    renderFrame(&app);
    countAllocations = false;
    apiCalls += tolvanne::d3d9::apiCallCounts(app.device).lastFrame;
  }
  std::printf("frames: %d of %d ms, passes completed: %d\n", frames, stepMs, app.passCount);
  std::printf("%s calls per frame: %.1f\n", api == "Vulkan" ? "Vulkan" : "GL",
              static_cast<double>(apiCalls) / frames);
  std::printf(
      "pipelines made during the frames: %llu\n",
      static_cast<unsigned long long>(tolvanne::d3d9::pipelinesMade(app.device) - pipelines));
  std::printf("C++ heap allocations per frame after the first: %.2f\n",
              frames > 1 ? static_cast<double>(allocations) / (frames - 1) : 0.0);
  releaseAll(&app);
  return 0;
}
