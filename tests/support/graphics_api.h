// The graphics API that the layer's devices are made for in this run (TOLVANNE_API): the
// suites registered for both run every test once on each.
#pragma once

#include <cstdlib>
#include <cstring>

namespace tolvanne::test {

inline bool onVulkan() {
  const char* api = std::getenv("TOLVANNE_API");
  return api && std::strcmp(api, "vulkan") == 0;
}

}  // namespace tolvanne::test
