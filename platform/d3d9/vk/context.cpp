/*
 * Opens Vulkan for the D3D9 layer. createContext loads a loader library by name and creates an
 * instance, with the validation layer and a message log when asked. It then picks the
 * highest-ranked physical device that passes checkDevice, and makes a logical device with one
 * queue, a pipeline cache and a command pool. Any failure goes through destroyContext, which tears
 * down whatever part of the Context was made and leaves the reason in *error. The validation log
 * is shared by the callback and the message readers under its mutex, and it outlives
 * destroyContext.
 */
#include "platform/d3d9/vk/context.h"

#include <SDL_vulkan.h>
#include <dlfcn.h>
#include <link.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace tolvanne::d3d9::vk {
namespace {

// Both the layer and its debug-utils extension must be present before validation is turned on.
constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

// Read in recordMessage, which the validation layer may call from any thread, and replaced by
// setValidationObserver. Being atomic, neither side needs a lock. Null means no observer.
std::atomic<void (*)(const char*)> validationObserver{nullptr};

// The loader stays open for the rest of the process once opened: the instance functions
// that volk holds point into it.
PFN_vkGetInstanceProcAddr openLoader(const char* name, std::string* error) {
  // One lock and one cache serve all callers: opening the same name again returns the stored entry
  // point without a second dlopen.
  static std::mutex mutex;
  static std::map<std::string, PFN_vkGetInstanceProcAddr> opened;
  std::lock_guard<std::mutex> lock(mutex);
  auto found = opened.find(name);
  if (found != opened.end()) return found->second;
  // RTLD_NOW resolves all of the library's symbols here, so a broken loader fails now rather than
  // at its first call. RTLD_LOCAL keeps those symbols out of the global scope.
  void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    *error = std::string("no Vulkan loader: cannot open ") + name + " (the package libvulkan1)";
    return nullptr;
  }
  auto getProcAddr =
      reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(library, "vkGetInstanceProcAddr"));
  if (!getProcAddr) {
    *error = std::string(name) + " is no Vulkan loader (it has no vkGetInstanceProcAddr)";
    // A library without the entry point is closed and not cached, so a later call with the same
    // name tries again.
    dlclose(library);
    return nullptr;
  }
  // Only a working loader is cached, and its library is never closed.
  opened[name] = getProcAddr;
  return getProcAddr;
}

// Under AddressSanitizer the libraries that the loader opened for the instance (drivers,
// layers and what they need) stay mapped after it closes them: LeakSanitizer looks at
// exit, and can name (and its suppressions match) only the libraries still mapped then.
void keepLibrariesMappedForLeakChecks() {
#if defined(__SANITIZE_ADDRESS__)
  std::vector<std::string> names;
  // dl_iterate_phdr visits every loaded object. The main program reports an empty name and is
  // skipped.
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* list) {
        if (info->dlpi_name && info->dlpi_name[0]) {
          static_cast<std::vector<std::string>*>(list)->push_back(info->dlpi_name);
        }
        // Returning 0 keeps the iteration going over all objects.
        return 0;
      },
      &names);
  // RTLD_NOLOAD only takes a handle to an object that is already loaded and loads nothing new.
  // RTLD_NODELETE keeps that object mapped past any later dlclose.
  for (const std::string& name : names)
    dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

VKAPI_ATTR VkBool32 VKAPI_CALL recordMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                             VkDebugUtilsMessageTypeFlagsEXT,
                                             const VkDebugUtilsMessengerCallbackDataEXT* data,
                                             void* user) {
  // user is the ValidationLog that messengerInfo put in pUserData. It must outlive the messenger,
  // which is why destroyContext keeps it.
  auto* log = static_cast<ValidationLog*>(user);
  // The messenger subscribes only to warnings and errors, so anything below error is labelled a
  // warning. An error with id name X and message M becomes "error [X]: M".
  std::string text =
      severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT ? "error" : "warning";
  // The id name is optional in the callback data and is added in brackets only when present.
  if (data->pMessageIdName) text += std::string(" [") + data->pMessageIdName + "]";
  text += std::string(": ") + (data->pMessage ? data->pMessage : "");
  std::fprintf(stderr, "vulkan validation: %s\n", text.c_str());
  // The observer is called before the log's lock is taken, so it may itself call
  // validationMessages without waiting on that lock.
  if (auto observer = validationObserver.load()) observer(text.c_str());
  std::lock_guard<std::mutex> lock(log->mutex);
  log->messages.push_back(std::move(text));
  // VK_FALSE lets the Vulkan call that raised the message go on.
  return VK_FALSE;
}

// The same info is chained into instance creation, which covers messages raised while the instance
// is created and destroyed. It is used again for the messenger that lives with the instance.
VkDebugUtilsMessengerCreateInfoEXT messengerInfo(ValidationLog* log) {
  VkDebugUtilsMessengerCreateInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
  // Verbose and info severities are left out.
  info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                         VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
  info.pfnUserCallback = recordMessage;
  info.pUserData = log;
  return info;
}

bool hasLayer(const char* name) {
  std::uint32_t count = 0;
  // Counts first, then fills. If the count call fails, the count stays 0 and the layer reads as
  // missing.
  vkEnumerateInstanceLayerProperties(&count, nullptr);
  std::vector<VkLayerProperties> layers(count);
  vkEnumerateInstanceLayerProperties(&count, layers.data());
  for (const VkLayerProperties& layer : layers) {
    if (std::strcmp(layer.layerName, name) == 0) return true;
  }
  return false;
}

bool hasInstanceExtension(const char* layer, const char* name) {
  std::uint32_t count = 0;
  // Given a layer name, this lists the extensions that layer provides; createInstance passes the
  // validation layer.
  vkEnumerateInstanceExtensionProperties(layer, &count, nullptr);
  std::vector<VkExtensionProperties> extensions(count);
  vkEnumerateInstanceExtensionProperties(layer, &count, extensions.data());
  for (const VkExtensionProperties& extension : extensions) {
    if (std::strcmp(extension.extensionName, name) == 0) return true;
  }
  return false;
}

bool hasDeviceExtension(VkPhysicalDevice device, const char* name) {
  std::uint32_t count = 0;
  // No layer name is given, so these are the extensions of the implementation and its implicitly
  // enabled layers.
  vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> extensions(count);
  vkEnumerateDeviceExtensionProperties(device, nullptr, &count, extensions.data());
  for (const VkExtensionProperties& extension : extensions) {
    if (std::strcmp(extension.extensionName, name) == 0) return true;
  }
  return false;
}

// Text for Identity::deviceType; kinds outside the four listed read as "other".
const char* deviceTypeName(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
      return "discrete GPU";
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
      return "integrated GPU";
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
      return "virtual GPU";
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
      return "CPU";
    default:
      return "other";
  }
}

// Higher is preferred: a real GPU before a CPU device.
int typeRank(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
      return 4;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
      return 3;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
      return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
      return 1;
    default:
      // Rank 0 still beats the starting bestRank of -1, so a device of an unknown kind is taken
      // when it is the only one that passes.
      return 0;
  }
}

struct FormatNeed {
  VkFormat format;
  bool buffer;  // buffer features rather than optimal-tiling ones
  // Every bit here must be present; a single missing bit refuses the device.
  VkFormatFeatureFlags features;
  // Completes the refusal text, which reads "it lacks " followed by this.
  const char* what;
};

// What the backend asks of formats: the render target, its copies, textures and the
// vertex formats of vertex declarations.
constexpr FormatNeed kFormatNeeds[] = {
    {VK_FORMAT_R8G8B8A8_UNORM, false,
     VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT |
         VK_FORMAT_FEATURE_TRANSFER_SRC_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT |
         VK_FORMAT_FEATURE_BLIT_SRC_BIT,
     "RGBA8 render targets"},
    {VK_FORMAT_D16_UNORM, false, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT,
     "16-bit depth buffers"},
    {VK_FORMAT_B8G8R8A8_UNORM, false,
     VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT |
         VK_FORMAT_FEATURE_TRANSFER_DST_BIT,
     "BGRA8 textures"},
    {VK_FORMAT_B8G8R8A8_UNORM, true, VK_FORMAT_FEATURE_VERTEX_BUFFER_BIT, "BGRA8 vertex colours"},
    {VK_FORMAT_R32G32B32A32_SFLOAT, true, VK_FORMAT_FEATURE_VERTEX_BUFFER_BIT, "float vertex data"},
    {VK_FORMAT_R32G32B32_SFLOAT, true, VK_FORMAT_FEATURE_VERTEX_BUFFER_BIT, "float vertex data"},
};

// Why the device cannot serve, or empty; the queue family in *family.
std::string checkDevice(VkPhysicalDevice device, VkSurfaceKHR surface, std::uint32_t* family) {
  VkPhysicalDeviceProperties properties;
  vkGetPhysicalDeviceProperties(device, &properties);
  // This is the device's own API version, separate from the loader's version checked in
  // createInstance. A refusal reads "it offers Vulkan x.y.z, not 1.1".
  if (properties.apiVersion < VK_API_VERSION_1_1) {
    return "it offers Vulkan " + versionText(properties.apiVersion) + ", not 1.1";
  }
  std::uint32_t count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(device, &count, nullptr);
  std::vector<VkQueueFamilyProperties> families(count);
  vkGetPhysicalDeviceQueueFamilyProperties(device, &count, families.data());
  bool found = false;
  // Takes the first graphics family that can also present. The loop stops once one is found, so
  // later families are not examined.
  for (std::uint32_t i = 0; i < count && !found; ++i) {
    if (!(families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT)) continue;
    // Starts true so that, without a surface, any graphics family qualifies.
    VkBool32 presents = VK_TRUE;
    if (surface) vkGetPhysicalDeviceSurfaceSupportKHR(device, i, surface, &presents);
    if (presents) {
      *family = i;
      found = true;
    }
  }
  if (!found) {
    // The message names the requirement that failed; presenting only matters when there is a
    // window.
    return surface ? "no queue of it both draws and presents to the window" : "it cannot draw";
  }
  // Swapchains are needed only to present to a window, so use without a window skips this check.
  if (surface && !hasDeviceExtension(device, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) {
    return "it has no swapchains";
  }
  for (const FormatNeed& need : kFormatNeeds) {
    VkFormatProperties format;
    vkGetPhysicalDeviceFormatProperties(device, need.format, &format);
    // Buffer needs are checked against bufferFeatures and image needs against
    // optimalTilingFeatures. BGRA8 textures that can be sampled and copied to but not linearly
    // filtered fail here with "it lacks BGRA8 textures". Only the first failing need is reported.
    VkFormatFeatureFlags has = need.buffer ? format.bufferFeatures : format.optimalTilingFeatures;
    if ((has & need.features) != need.features) return std::string("it lacks ") + need.what;
  }
  // An empty string is how callers tell a usable device.
  return {};
}

Identity identityOf(VkPhysicalDevice device, const VkPhysicalDeviceProperties& properties) {
  Identity identity;
  identity.deviceName = properties.deviceName;
  identity.deviceType = deviceTypeName(properties.deviceType);
  identity.apiVersion = versionText(properties.apiVersion);
  identity.vendorId = properties.vendorID;
  identity.deviceId = properties.deviceID;
  // Driver properties are core from 1.2 or come through the extension. Otherwise driverName and
  // driverInfo stay as Identity leaves them.
  if (properties.apiVersion >= VK_API_VERSION_1_2 ||
      hasDeviceExtension(device, VK_KHR_DRIVER_PROPERTIES_EXTENSION_NAME)) {
    VkPhysicalDeviceDriverProperties driver{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
    VkPhysicalDeviceProperties2 all{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    all.pNext = &driver;
    // vkGetPhysicalDeviceProperties2 is core in 1.1, which the loader and the device have both
    // been required to offer.
    vkGetPhysicalDeviceProperties2(device, &all);
    identity.driverName = driver.driverName;
    identity.driverInfo = driver.driverInfo;
  }
  return identity;
}

// Returns the multisample counts the colour attachment, the depth attachment and sampled depth
// images all support.
std::vector<int> sampleCountsOf(const VkPhysicalDeviceProperties& properties) {
  // The multisampled depth image is also read by a shader (frames.h).
  VkSampleCountFlags both = properties.limits.framebufferColorSampleCounts &
                            properties.limits.framebufferDepthSampleCounts &
                            properties.limits.sampledImageDepthSampleCounts;
  std::vector<int> counts;
  // Each VkSampleCountFlagBits value equals its count, so testing 2, 4 and so on up to 64 tests
  // each bit. A mask with 1, 2, 4 and 8 set gives {2, 4, 8}; 1 is never listed.
  for (int count = 2; count <= 64; count *= 2) {
    if (both & static_cast<VkSampleCountFlags>(count)) counts.push_back(count);
  }
  return counts;
}

bool createInstance(const ContextOptions& options, bool validation, Context* context,
                    std::string* error) {
  // The loader's version is checked before any instance is made; the device's version is checked
  // later, in checkDevice.
  std::uint32_t loaderVersion = volkGetInstanceVersion();
  if (loaderVersion < VK_API_VERSION_1_1) {
    *error = "the Vulkan loader offers " + versionText(loaderVersion) + ", not 1.1";
    return false;
  }
  std::vector<const char*> extensions;
  // Without a window, no surface extensions are asked for and no surface is made.
  if (options.window) {
    unsigned int count = 0;
    // Two calls: the first for the count, the second for the names, written into the resized
    // vector.
    if (!SDL_Vulkan_GetInstanceExtensions(options.window, &count, nullptr)) {
      *error = std::string("the window cannot take Vulkan: ") + SDL_GetError();
      return false;
    }
    extensions.resize(count);
    SDL_Vulkan_GetInstanceExtensions(options.window, &count, extensions.data());
  }
  std::vector<const char*> layers;
  VkDebugUtilsMessengerCreateInfoEXT messenger{};
  VkValidationFeaturesEXT features{VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT};
  static const VkValidationFeatureEnableEXT kEnabled[] = {
      VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT};
  // Head of the pNext chain. It is the validation features struct pointing on to the messenger
  // info, or the messenger info alone, or nothing when validation is off.
  const void* next = nullptr;
  if (validation) {
    if (!hasLayer(kValidationLayer) ||
        !hasInstanceExtension(kValidationLayer, VK_EXT_DEBUG_UTILS_EXTENSION_NAME)) {
      *error =
          "the Vulkan validation layer was asked for and is not installed "
          "(the package vulkan-validationlayers)";
      return false;
    }
    layers.push_back(kValidationLayer);
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    // The log exists before the instance, so messages raised during vkCreateInstance have
    // somewhere to go.
    context->validation = std::make_unique<ValidationLog>();
    messenger = messengerInfo(context->validation.get());
    next = &messenger;
    // Synchronization validation is added only where the layer offers the features extension;
    // plain validation runs otherwise.
    if (hasInstanceExtension(kValidationLayer, VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME)) {
      extensions.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
      features.enabledValidationFeatureCount = 1;
      features.pEnabledValidationFeatures = kEnabled;
      features.pNext = &messenger;
      next = &features;
    }
  }

  VkApplicationInfo application{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  application.pApplicationName = "tolvanne-bench";
  application.pEngineName = "tolvanne";
  // Asks for 1.1, the version both the loader and the device are required to offer.
  application.apiVersion = VK_API_VERSION_1_1;
  VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  info.pNext = next;
  info.pApplicationInfo = &application;
  info.enabledLayerCount = static_cast<std::uint32_t>(layers.size());
  info.ppEnabledLayerNames = layers.data();
  info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  VkResult result = vkCreateInstance(&info, nullptr, &context->instance);
  if (result != VK_SUCCESS) {
    *error = std::string("no Vulkan instance: ") + resultName(result) +
             (result == VK_ERROR_INCOMPATIBLE_DRIVER ? " (no Vulkan driver is installed)" : "");
    // Cleared so that destroyContext does not destroy a handle that was never made.
    context->instance = VK_NULL_HANDLE;
    return false;
  }
  // Loads only the instance functions globally. Device functions come from the per-device table
  // that createDevice fills.
  volkLoadInstanceOnly(context->instance);
  if (validation) {
    // Uses the same info that was chained into vkCreateInstance.
    vkCreateDebugUtilsMessengerEXT(context->instance, &messenger, nullptr, &context->messenger);
  }
  // When the surface fails, the instance stays in the context, and the destroyContext call in
  // createContext releases it.
  if (options.window &&
      !SDL_Vulkan_CreateSurface(options.window, context->instance, &context->surface)) {
    *error = std::string("no Vulkan surface on the window: ") + SDL_GetError();
    return false;
  }
  return true;
}

bool pickDevice(Context* context, std::string* error) {
  std::uint32_t count = 0;
  // Counts first, then fetches the handles only when the count succeeded and found at least one
  // device.
  VkResult result = vkEnumeratePhysicalDevices(context->instance, &count, nullptr);
  std::vector<VkPhysicalDevice> devices(count);
  if (result == VK_SUCCESS && count > 0) {
    result = vkEnumeratePhysicalDevices(context->instance, &count, devices.data());
  }
  // VK_INCOMPLETE, where not every device fitted, is accepted with the devices that did.
  if ((result != VK_SUCCESS && result != VK_INCOMPLETE) || count == 0) {
    *error = "no Vulkan device (no driver offers one)";
    return false;
  }
  std::string refusals;
  int bestRank = -1;
  // Every device is checked, so the error can list each refusal, joined by "; ".
  for (VkPhysicalDevice device : devices) {
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(device, &properties);
    std::uint32_t family = 0;
    std::string why = checkDevice(device, context->surface, &family);
    if (!why.empty()) {
      refusals += std::string(refusals.empty() ? "" : "; ") + properties.deviceName + ": " + why;
      continue;
    }
    // The comparison is strict, so of two devices of the same kind the first enumerated stays. An
    // integrated GPU (3) followed by a discrete one (4) ends with the discrete one.
    if (typeRank(properties.deviceType) > bestRank) {
      bestRank = typeRank(properties.deviceType);
      context->physicalDevice = device;
      context->queueFamily = family;
      context->properties = properties;
    }
  }
  // physicalDevice is still null only when no device passed checkDevice, because createContext
  // reset the context.
  if (!context->physicalDevice) {
    *error = "no Vulkan device can run the benchmark (" + refusals + ")";
    return false;
  }
  // Memory properties, identity and sample counts are read once, for the chosen device only.
  vkGetPhysicalDeviceMemoryProperties(context->physicalDevice, &context->memory);
  context->identity = identityOf(context->physicalDevice, context->properties);
  context->sampleCounts = sampleCountsOf(context->properties);
  return true;
}

// True when the device offers VK_EXT_extended_dynamic_state with its feature on.
bool offersDynamicState(VkPhysicalDevice device) {
  // The extension being present is not enough; the feature itself must also be reported as
  // supported.
  if (!hasDeviceExtension(device, VK_EXT_EXTENDED_DYNAMIC_STATE_EXTENSION_NAME)) return false;
  VkPhysicalDeviceExtendedDynamicStateFeaturesEXT dynamic{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_FEATURES_EXT};
  VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  features.pNext = &dynamic;
  vkGetPhysicalDeviceFeatures2(device, &features);
  return dynamic.extendedDynamicState == VK_TRUE;
}

bool createDevice(Context* context, bool dynamicState, std::string* error) {
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  queue.queueFamilyIndex = context->queueFamily;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;
  std::vector<const char*> extensions;
  if (context->surface) extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
  // On only when the caller asked for it and the device offers it. The outcome stays in
  // context->dynamicState.
  context->dynamicState = dynamicState && offersDynamicState(context->physicalDevice);
  VkPhysicalDeviceExtendedDynamicStateFeaturesEXT dynamic{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_FEATURES_EXT};
  // Enabling the feature needs this struct in the device's pNext chain as well as the extension
  // name. Both are added only when dynamicState is on.
  dynamic.extendedDynamicState = VK_TRUE;
  VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  if (context->dynamicState) {
    extensions.push_back(VK_EXT_EXTENDED_DYNAMIC_STATE_EXTENSION_NAME);
    info.pNext = &dynamic;
  }
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue;
  info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  VkResult result = vkCreateDevice(context->physicalDevice, &info, nullptr, &context->device);
  if (result != VK_SUCCESS) {
    // Cleared so that destroyContext skips vkDestroyDevice.
    context->device = VK_NULL_HANDLE;
    *error = "the Vulkan device " + context->identity.deviceName +
             " cannot be opened: " + resultName(result);
    return false;
  }
  // Device functions go into context->vk rather than into globals, so every device call from here
  // on goes through context->vk.
  volkLoadDeviceTable(&context->vk, context->device);
  // Queue 0 is the single queue created in the chosen family.
  context->vk.vkGetDeviceQueue(context->device, context->queueFamily, 0, &context->queue);

  VkPipelineCacheCreateInfo cache{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
  VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // Transient marks its command buffers as short-lived; the reset flag lets each buffer be reset
  // on its own.
  pool.flags =
      VK_COMMAND_POOL_CREATE_TRANSIENT_BIT | VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = context->queueFamily;
  // Either failure is reported as out of memory. Whichever handle was made stays in the context
  // for destroyContext.
  if (context->vk.vkCreatePipelineCache(context->device, &cache, nullptr,
                                        &context->pipelineCache) != VK_SUCCESS ||
      context->vk.vkCreateCommandPool(context->device, &pool, nullptr, &context->oneOffPool) !=
          VK_SUCCESS) {
    *error = "the Vulkan device " + context->identity.deviceName + " is out of memory";
    return false;
  }
  countCalls(context->calls, 4);
  return true;
}

}  // namespace

// Null stops the forwarding; messages are still printed and logged.
void setValidationObserver(void (*observer)(const char* message)) { validationObserver = observer; }

bool validationRequested() {
  // Only the exact value "1" turns validation on.
  const char* value = std::getenv("TOLVANNE_VK_VALIDATION");
  return value && std::strcmp(value, "1") == 0;
}

bool createContext(const ContextOptions& options, Context* context, std::string* error) {
  std::string reason;
  *context = Context{};
  PFN_vkGetInstanceProcAddr getProcAddr = openLoader(options.loader, &reason);
  bool ok = getProcAddr != nullptr;
  if (ok) {
    volkInitializeCustom(getProcAddr);
    // The steps run in order and stop at the first failure, whose reason ends up in *error.
    ok = createInstance(options, options.validation || validationRequested(), context, &reason) &&
         pickDevice(context, &reason) && createDevice(context, options.dynamicState, &reason);
    // Runs whether or not the steps succeeded, after the loader has opened whatever drivers and
    // layers it needed.
    keepLibrariesMappedForLeakChecks();
  }
  if (!ok) {
    // A partly built context is torn down. When the loader itself was missing, this only resets
    // the context.
    destroyContext(context);
    if (error) *error = reason;
    return false;
  }
  return true;
}

void destroyContext(Context* context) {
  // Children go before parents: the queue is drained, the pool and cache are destroyed, then the
  // device, then the surface, messenger and instance. Each handle is checked, so a partly built
  // context is handled, and a second call finds nothing to destroy.
  if (context->device) {
    context->vk.vkDeviceWaitIdle(context->device);
    if (context->oneOffPool) {
      context->vk.vkDestroyCommandPool(context->device, context->oneOffPool, nullptr);
    }
    if (context->pipelineCache) {
      context->vk.vkDestroyPipelineCache(context->device, context->pipelineCache, nullptr);
    }
    context->vk.vkDestroyDevice(context->device, nullptr);
  }
  if (context->instance) {
    if (context->surface) vkDestroySurfaceKHR(context->instance, context->surface, nullptr);
    if (context->messenger) {
      vkDestroyDebugUtilsMessengerEXT(context->instance, context->messenger, nullptr);
    }
    vkDestroyInstance(context->instance, nullptr);
  }
  // The log outlives the instance: messages of its destruction still arrive.
  std::unique_ptr<ValidationLog> log = std::move(context->validation);
  *context = Context{};
  // The log is put back after the reset, so validationMessages still works on the emptied context.
  context->validation = std::move(log);
}

std::vector<std::string> validationMessages(const Context& context) {
  // Returns a copy taken under the lock, so the callback can keep appending while the caller
  // reads.
  if (!context.validation) return {};
  std::lock_guard<std::mutex> lock(context.validation->mutex);
  return context.validation->messages;
}

void clearValidationMessages(const Context& context) {
  if (!context.validation) return;
  std::lock_guard<std::mutex> lock(context.validation->mutex);
  context.validation->messages.clear();
}

std::string versionText(std::uint32_t version) {
  // VK_API_VERSION_1_1 reads as "1.1.0"; the variant field is not shown.
  return std::to_string(VK_API_VERSION_MAJOR(version)) + "." +
         std::to_string(VK_API_VERSION_MINOR(version)) + "." +
         std::to_string(VK_API_VERSION_PATCH(version));
}

const char* resultName(VkResult result) {
  switch (result) {
    case VK_SUCCESS:
      return "VK_SUCCESS";
    case VK_NOT_READY:
      return "VK_NOT_READY";
    case VK_TIMEOUT:
      return "VK_TIMEOUT";
    case VK_INCOMPLETE:
      return "VK_INCOMPLETE";
    case VK_SUBOPTIMAL_KHR:
      return "VK_SUBOPTIMAL_KHR";
    case VK_ERROR_OUT_OF_HOST_MEMORY:
      return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY:
      return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED:
      return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_DEVICE_LOST:
      return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_LAYER_NOT_PRESENT:
      return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT:
      return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_FEATURE_NOT_PRESENT:
      return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER:
      return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_SURFACE_LOST_KHR:
      return "VK_ERROR_SURFACE_LOST_KHR";
    case VK_ERROR_OUT_OF_DATE_KHR:
      return "VK_ERROR_OUT_OF_DATE_KHR";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR:
      return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
    default:
      // Codes not listed read as a plain "VkResult error".
      return "VkResult error";
  }
}

}  // namespace tolvanne::d3d9::vk
