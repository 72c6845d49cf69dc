// The context: what it tells of the device, and the one-line errors of a machine that
// cannot run Vulkan.
#include "platform/d3d9/vk/context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/d3d9_vk/vulkan_fixture.h"

namespace tolvanne::test {
namespace {

using namespace d3d9::vk;

TEST(VulkanContext, NamesTheDeviceAndItsDriver) {
  ContextOptions options;
  options.validation = true;
  Context context;
  TOLVANNE_MAKE_VULKAN_CONTEXT(options, &context);
  const Identity& identity = context.identity;
  EXPECT_FALSE(identity.deviceName.empty());
  EXPECT_FALSE(identity.deviceType.empty());
  EXPECT_GE(context.properties.apiVersion, VK_API_VERSION_1_1);
  EXPECT_EQ(identity.apiVersion, versionText(context.properties.apiVersion));
  if (identity.deviceType == "CPU") {
    // lavapipe offers the driver properties (Vulkan 1.3) and 4 samples.
    EXPECT_EQ(identity.driverName, "llvmpipe");
    EXPECT_NE(identity.driverInfo.find("Mesa"), std::string::npos) << identity.driverInfo;
    EXPECT_NE(std::find(context.sampleCounts.begin(), context.sampleCounts.end(), 4),
              context.sampleCounts.end());
  }
  EXPECT_NE(context.validation, nullptr);
  destroyContext(&context);
  EXPECT_TRUE(context.device == VK_NULL_HANDLE);
  expectNoValidationMessages(context);
}

TEST(VulkanContext, VersionsReadAsTheyArePacked) {
  EXPECT_EQ(versionText(VK_MAKE_API_VERSION(0, 1, 3, 230)), "1.3.230");
  EXPECT_EQ(versionText(VK_API_VERSION_1_1), "1.1.0");
}

// A variable of the environment set for one scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    if (old) old_ = old;
    had_ = old != nullptr;
    setenv(name, value, 1);
  }
  ~ScopedVariable() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(VulkanContext, AMachineWithoutVulkanGetsOneLineAndNoContext) {
  struct Case {
    const char* what;
    const char* loader;
    const char* driverList;  // VK_ICD_FILENAMES, or null to leave it
    const char* said;
  };
  const Case cases[] = {
      {"no loader", "libvulkan-not-installed.so.1", nullptr, "no Vulkan loader"},
      {"not a loader", "libc.so.6", nullptr, "no Vulkan loader"},
      {"no driver", "libvulkan.so.1", "/nonexistent/no_icd.json", "Vulkan"},
  };
  // The loader's own complaints about the missing driver are what this case is about.
  ScopedVariable noValidation("TOLVANNE_VK_VALIDATION", "0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<ScopedVariable> drivers;
    if (c.driverList) drivers = std::make_unique<ScopedVariable>("VK_ICD_FILENAMES", c.driverList);
    ContextOptions options;
    options.loader = c.loader;
    Context context;
    std::string error;
    EXPECT_FALSE(createContext(options, &context, &error));
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_TRUE(context.instance == VK_NULL_HANDLE);
    EXPECT_TRUE(context.device == VK_NULL_HANDLE);
  }
  // The real loader still works afterwards.
  Context context;
  TOLVANNE_MAKE_VULKAN_CONTEXT(ContextOptions{}, &context);
  destroyContext(&context);
}

}  // namespace
}  // namespace tolvanne::test
