// The count of a backend's API calls (GL or Vulkan), for tests and benchmarks.
#pragma once

#include <cstdint>

namespace tolvanne::d3d9 {

// API calls made by a backend: since the last Present, in the frame that the last Present
// ended (its own calls included), and since the device was made.
struct ApiCallCounter {
  std::uint64_t sincePresent = 0;
  std::uint64_t lastFrame = 0;
  std::uint64_t total = 0;
};

inline void closeFrame(ApiCallCounter& counter) {
  counter.lastFrame = counter.sincePresent;
  counter.sincePresent = 0;
}

}  // namespace tolvanne::d3d9
