/*
 * Creates and recreates the window's swapchain from the surface's capabilities and SDL's drawable
 * size. createSwapchain first frees the old semaphores but keeps the old swapchain handle to pass
 * as oldSwapchain, and destroys that handle on every exit path. It then picks a format, present
 * mode, image count, transform and composite alpha, and makes one semaphore per swapchain image.
 * The images are only copied into, so TRANSFER_DST is the one usage they need.
 */
#include "platform/d3d9/vk/swapchain.h"

#include <SDL_vulkan.h>

#include <algorithm>
#include <cstdio>

namespace tolvanne::d3d9::vk {
namespace {

// The first match wins, B8G8R8A8 before R8G8B8A8, each only in the sRGB nonlinear colour space.
// Otherwise the surface's first format is used, which needs a non-empty list; the caller checks
// for that.
VkSurfaceFormatKHR chooseFormat(const std::vector<VkSurfaceFormatKHR>& offered) {
  for (VkFormat wanted : {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM}) {
    for (const VkSurfaceFormatKHR& format : offered) {
      if (format.format == wanted && format.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
        return format;
      }
    }
  }
  return offered.front();
}

}  // namespace

VkPresentModeKHR choosePresentMode(const std::vector<VkPresentModeKHR>& offered, bool* capped) {
  *capped = false;
  // IMMEDIATE does not wait for vertical blank, and MAILBOX replaces queued frames, so both let
  // frames outrun the display. Vulkan requires every surface to support FIFO, the fallback.
  for (VkPresentModeKHR wanted : {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR}) {
    if (std::find(offered.begin(), offered.end(), wanted) != offered.end()) return wanted;
  }
  *capped = true;
  return VK_PRESENT_MODE_FIFO_KHR;
}

bool createSwapchain(Context& context, SDL_Window* window, Swapchain* swapchain,
                     std::string* error) {
  // The handle is taken out before destroySwapchain, so only the semaphores are freed there and
  // the old swapchain can still be retired through oldSwapchain.
  VkSwapchainKHR old = swapchain->swapchain;
  swapchain->swapchain = VK_NULL_HANDLE;
  destroySwapchain(context, swapchain);
  int width = 0;
  int height = 0;
  SDL_Vulkan_GetDrawableSize(window, &width, &height);
  VkSurfaceCapabilitiesKHR capabilities;
  vkGetPhysicalDeviceSurfaceCapabilitiesKHR(context.physicalDevice, context.surface, &capabilities);
  VkExtent2D extent = capabilities.currentExtent;
  // 0xFFFFFFFF in currentExtent means the swapchain decides the size, so the drawable size is
  // clamped into the allowed range; for example, 5000 wide with maxImageExtent.width 4096 gives
  // 4096.
  if (extent.width == 0xFFFFFFFFu) {
    extent.width = std::clamp(static_cast<std::uint32_t>(std::max(width, 0)),
                              capabilities.minImageExtent.width, capabilities.maxImageExtent.width);
    extent.height =
        std::clamp(static_cast<std::uint32_t>(std::max(height, 0)),
                   capabilities.minImageExtent.height, capabilities.maxImageExtent.height);
  }
  // A minimised window gives a zero extent. The call then succeeds with swapchain->swapchain left
  // null.
  if (extent.width == 0 || extent.height == 0) {
    if (old) context.vk.vkDestroySwapchainKHR(context.device, old, nullptr);
    return true;
  }
  if (!(capabilities.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT)) {
    if (old) context.vk.vkDestroySwapchainKHR(context.device, old, nullptr);
    *error = "the window's Vulkan surface takes no copies into its images";
    return false;
  }

  std::uint32_t count = 0;
  // Each enumeration calls once for the count and once for the data; count is reused for the
  // present modes.
  vkGetPhysicalDeviceSurfaceFormatsKHR(context.physicalDevice, context.surface, &count, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(count);
  vkGetPhysicalDeviceSurfaceFormatsKHR(context.physicalDevice, context.surface, &count,
                                       formats.data());
  vkGetPhysicalDeviceSurfacePresentModesKHR(context.physicalDevice, context.surface, &count,
                                            nullptr);
  std::vector<VkPresentModeKHR> modes(count);
  vkGetPhysicalDeviceSurfacePresentModesKHR(context.physicalDevice, context.surface, &count,
                                            modes.data());
  countCalls(context.calls, 5);
  if (formats.empty()) {
    if (old) context.vk.vkDestroySwapchainKHR(context.device, old, nullptr);
    *error = "the window's Vulkan surface offers no formats";
    return false;
  }
  VkSurfaceFormatKHR format = chooseFormat(formats);
  VkFormatProperties properties;
  vkGetPhysicalDeviceFormatProperties(context.physicalDevice, format.format, &properties);
  // The chosen format must be a blit destination because frames are copied into the images with
  // scaling.
  if (!(properties.optimalTilingFeatures & VK_FORMAT_FEATURE_BLIT_DST_BIT)) {
    if (old) context.vk.vkDestroySwapchainKHR(context.device, old, nullptr);
    *error = "the window's Vulkan surface format takes no scaled copies";
    return false;
  }
  bool capped = false;
  VkPresentModeKHR mode = choosePresentMode(modes, &capped);
  // Static, so the notice prints once per process however often the swapchain is remade.
  static bool saidCapped = false;
  if (capped && !saidCapped) {
    saidCapped = true;
    std::fprintf(stderr,
                 "vulkan: the window presents only in step with the display (FIFO): scores "
                 "are capped by the refresh rate\n");
  }

  VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  info.surface = context.surface;
  // At least two images, but never more than maxImageCount; a maxImageCount of 0 means there is no
  // upper limit.
  info.minImageCount = std::max(capabilities.minImageCount, 2u);
  if (capabilities.maxImageCount) {
    info.minImageCount = std::min(info.minImageCount, capabilities.maxImageCount);
  }
  info.imageFormat = format.format;
  info.imageColorSpace = format.colorSpace;
  info.imageExtent = extent;
  info.imageArrayLayers = 1;
  info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  // Identity when supported, so the picture needs no rotation; otherwise the transform the surface
  // currently applies.
  info.preTransform = (capabilities.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
                          ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                          : capabilities.currentTransform;
  info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  // The first supported mode in this order replaces the OPAQUE default; if none is supported,
  // OPAQUE stays.
  for (VkCompositeAlphaFlagBitsKHR alpha :
       {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
        VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR}) {
    if (capabilities.supportedCompositeAlpha & alpha) {
      info.compositeAlpha = alpha;
      break;
    }
  }
  info.presentMode = mode;
  info.clipped = VK_TRUE;
  info.oldSwapchain = old;
  VkResult result =
      context.vk.vkCreateSwapchainKHR(context.device, &info, nullptr, &swapchain->swapchain);
  // The old swapchain is destroyed whether or not creating the new one succeeded.
  if (old) context.vk.vkDestroySwapchainKHR(context.device, old, nullptr);
  countCalls(context.calls, old ? 2 : 1);
  if (result != VK_SUCCESS) {
    swapchain->swapchain = VK_NULL_HANDLE;
    *error = std::string("the window's Vulkan swapchain: ") + resultName(result);
    return false;
  }
  swapchain->format = format.format;
  swapchain->extent = extent;
  swapchain->presentMode = mode;
  // The returned count may exceed minImageCount, so images and semaphores are sized from it.
  context.vk.vkGetSwapchainImagesKHR(context.device, swapchain->swapchain, &count, nullptr);
  swapchain->images.resize(count);
  context.vk.vkGetSwapchainImagesKHR(context.device, swapchain->swapchain, &count,
                                     swapchain->images.data());
  swapchain->copied.assign(count, VK_NULL_HANDLE);
  for (VkSemaphore& semaphore : swapchain->copied) {
    VkSemaphoreCreateInfo semaphoreInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    context.vk.vkCreateSemaphore(context.device, &semaphoreInfo, nullptr, &semaphore);
  }
  countCalls(context.calls, 2 + count);
  return true;
}

void destroySwapchain(Context& context, Swapchain* swapchain) {
  for (VkSemaphore semaphore : swapchain->copied) {
    if (semaphore) context.vk.vkDestroySemaphore(context.device, semaphore, nullptr);
  }
  if (swapchain->swapchain)
    context.vk.vkDestroySwapchainKHR(context.device, swapchain->swapchain, nullptr);
  *swapchain = Swapchain{};
}

}  // namespace tolvanne::d3d9::vk
