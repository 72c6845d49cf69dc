/*
 * Reads TOLVANNE_API on every call, so a change to the environment takes effect at the next call;
 * an unknown value is reported once per distinct string.
 */
#include "platform/win32/graphics_api.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace tolvanne::win32 {

bool graphicsApi(GraphicsApi* api) {
  const char* value = std::getenv("TOLVANNE_API");
  if (!value || std::strcmp(value, "") == 0 || std::strcmp(value, "gl") == 0) {
    *api = GraphicsApi::kOpenGl;
    return true;
  }
  if (std::strcmp(value, "vulkan") == 0) {
    *api = GraphicsApi::kVulkan;
    return true;
  }
  // The mutex guards the set of reported values across threads, so each distinct value prints
  // once.
  static std::mutex mutex;
  static std::set<std::string> said;
  std::lock_guard<std::mutex> lock(mutex);
  if (said.insert(value).second) {
    std::fprintf(stderr, "video: TOLVANNE_API=%s is neither gl nor vulkan\n", value);
  }
  return false;
}

const char* graphicsApiName(GraphicsApi api) {
  return api == GraphicsApi::kVulkan ? "vulkan" : "gl";
}

}  // namespace tolvanne::win32
