// What the Vulkan suites share: a context on the real driver made or the test skipped
// (failed where TOLVANNE_VK_REQUIRED=1 says that a device must be there), and the check that
// the validation layer said nothing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/d3d9/vk/context.h"

namespace tolvanne::test {

inline bool vulkanRequired() {
  const char* value = std::getenv("TOLVANNE_VK_REQUIRED");
  return value && std::strcmp(value, "1") == 0;
}

// Makes a context; on a machine without a Vulkan device the test is skipped with the
// reason, unless TOLVANNE_VK_REQUIRED=1 makes that a failure.
#define TOLVANNE_MAKE_VULKAN_CONTEXT(options, context)                              \
  do {                                                                              \
    std::string why_;                                                               \
    if (!d3d9::vk::createContext(options, context, &why_)) {                        \
      if (!tolvanne::test::vulkanRequired()) GTEST_SKIP() << "no Vulkan: " << why_; \
      FAIL() << why_;                                                               \
    }                                                                               \
  } while (0)

// Fails the current test with every message the validation layer recorded, and forgets them.
inline void expectNoValidationMessages(const d3d9::vk::Context& context) {
  for (const std::string& message : d3d9::vk::validationMessages(context)) {
    ADD_FAILURE() << "validation: " << message;
  }
  d3d9::vk::clearValidationMessages(context);
}

}  // namespace tolvanne::test
