#include "platform/d3d9/backend.h"
#include "platform/d3d9/device_queries.h"

namespace tolvanne::d3d9 {

Backend createVulkanBackend(const DeviceSetup&, std::string* error) {
  *error = "the Vulkan backend is not offered yet";
  return {};
}

const std::vector<int>& vulkanSampleCounts() {
  static std::vector<int> none;
  return none;
}

void setDynamicStateAllowed(bool) {}

}  // namespace tolvanne::d3d9
