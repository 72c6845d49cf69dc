/*
 * Writes each distinct refusal message to stderr once, under a lock, and returns the given code,
 * so callers can refuse and return in one step.
 */
#include "platform/dsound/refusal.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace tolvanne::dsound {

HRESULT refuse(const std::string& call, const std::string& reason, HRESULT code) {
  static std::mutex mutex;
  static std::set<std::string> written;
  std::string line = "dsound: " + call + ": " + reason;
  std::lock_guard<std::mutex> lock(mutex);
  if (written.insert(line).second) std::fprintf(stderr, "%s\n", line.c_str());
  return code;
}

}  // namespace tolvanne::dsound
