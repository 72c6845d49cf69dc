// A Vulkan 1.1 device for the layer: the loader (opened at run time), the instance with
// the validation layer on request, the physical device, the logical device and its one
// queue, the device's identity, a pipeline cache and a pool for one-off commands.
// Failures are one line of text for the caller to show; nothing here crashes or exits.
#pragma once

#include <SDL.h>
#include <volk.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/d3d9/api_calls.h"

namespace tolvanne::d3d9::vk {

// Vulkan calls made through the backend: since the last present, in the frame that the
// last present ended (its own calls included), and since the context was made.
using CallCounter = ApiCallCounter;

inline void countCalls(CallCounter& counter, std::uint64_t calls = 1) {
  counter.sincePresent += calls;
  counter.total += calls;
}

// Closes a frame's count: what was counted since the last present becomes the last frame's.
inline void closeFrameCount(CallCounter& counter) {
  counter.lastFrame = counter.sincePresent;
  counter.sincePresent = 0;
}

// What a benchmark report names: VkPhysicalDeviceProperties and, where the device offers
// them, VkPhysicalDeviceDriverProperties (driver name and info are empty otherwise).
struct Identity {
  std::string deviceName;
  std::string deviceType;  // "discrete GPU", "integrated GPU", "virtual GPU", "CPU", "other"
  std::string driverName;
  std::string driverInfo;
  std::string apiVersion;  // "1.3.230"
  std::uint32_t vendorId = 0;
  std::uint32_t deviceId = 0;
};

// Messages of the validation layer (and the loader) of warning or error severity, as
// "SEVERITY [ID]: TEXT", in the order they came; also written to standard error.
struct ValidationLog {
  std::mutex mutex;
  std::vector<std::string> messages;
};

struct ContextOptions {
  // A window made with SDL_WINDOW_VULKAN to present into; null: no surface at all (the
  // offscreen video driver offers none).
  SDL_Window* window = nullptr;
  // VK_LAYER_KHRONOS_validation with its synchronisation checks and a messenger that
  // records every message. Also on when TOLVANNE_VK_VALIDATION=1.
  bool validation = false;
  // VK_EXT_extended_dynamic_state where the device offers it: culling, depth states and
  // vertex strides set per draw instead of baked into pipelines.
  bool dynamicState = true;
  const char* loader = "libvulkan.so.1";
};

struct Context {
  VkInstance instance = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VolkDeviceTable vk{};  // the device's functions
  std::uint32_t queueFamily = 0;
  VkQueue queue = VK_NULL_HANDLE;
  VkPhysicalDeviceProperties properties{};
  VkPhysicalDeviceMemoryProperties memory{};
  // Sample counts above 1 that an RGBA8 colour and a D16 depth attachment both take.
  std::vector<int> sampleCounts;
  Identity identity;
  bool dynamicState = false;  // VK_EXT_extended_dynamic_state is on
  VkPipelineCache pipelineCache = VK_NULL_HANDLE;
  VkCommandPool oneOffPool = VK_NULL_HANDLE;  // uploads and other waited-for commands
  std::unique_ptr<ValidationLog> validation;  // null when the layer is off
  CallCounter calls;
  VkResult lastFailure = VK_SUCCESS;  // of the last call that failed, for callers to tell why
};

// True when TOLVANNE_VK_VALIDATION=1 asks for the validation layer.
bool validationRequested();

// Opens the loader, makes the instance, picks the device and makes it. False, with one
// line in *error (no loader, no device, a device that lacks what the layer needs, the
// validation layer asked for and missing), and *context left empty.
bool createContext(const ContextOptions& options, Context* context, std::string* error);
void destroyContext(Context* context);

// Called with every validation message, as well as recording it; null: none.
void setValidationObserver(void (*observer)(const char* message));

// The recorded validation messages (empty when validation is off), and forgetting them.
std::vector<std::string> validationMessages(const Context& context);
void clearValidationMessages(const Context& context);

// "1.3.230" for a packed version number.
std::string versionText(std::uint32_t version);

// "VK_ERROR_DEVICE_LOST" and the like.
const char* resultName(VkResult result);

}  // namespace tolvanne::d3d9::vk
