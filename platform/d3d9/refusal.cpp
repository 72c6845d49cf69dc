/*
 * Prints each distinct "layer: call: reason" line to standard error at most once. The mutex means
 * concurrent callers neither repeat nor interleave lines. refuse and refusef add the
 * D3DERR_INVALIDCALL result.
 */
#include "platform/d3d9/refusal.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>

namespace tolvanne::d3d9 {

void reportOnce(const std::string& call, const std::string& reason, const char* layer) {
  static std::mutex mutex;
  static std::set<std::string> written;
  std::string line = std::string(layer) + ": " + call + ": " + reason;
  std::lock_guard<std::mutex> lock(mutex);
  if (!written.insert(line).second) return;
  std::fprintf(stderr, "%s\n", line.c_str());
}

HRESULT refuse(const std::string& call, const std::string& reason, const char* layer) {
  reportOnce(call, reason, layer);
  return D3DERR_INVALIDCALL;
}

HRESULT refusef(const char* call, const char* format, ...) {
  char reason[512];
  std::va_list arguments;
  va_start(arguments, format);
  // vsnprintf cuts a reason longer than 511 characters.
  std::vsnprintf(reason, sizeof reason, format, arguments);
  va_end(arguments);
  return refuse(call, reason);
}

}  // namespace tolvanne::d3d9
