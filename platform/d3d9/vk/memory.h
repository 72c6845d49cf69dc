// Buffers and images with their own memory, and one-off commands that the caller waits
// for (uploads at load time, readbacks).
#pragma once

#include <string>

#include "platform/d3d9/vk/context.h"

namespace tolvanne::d3d9::vk {

struct Buffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkDeviceSize size = 0;
  void* mapped = nullptr;  // host-visible buffers stay mapped, coherent
};

struct Image {
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
};

// A memory type among typeBits with the wanted properties; false when none has them.
bool findMemoryType(const Context& context, std::uint32_t typeBits, VkMemoryPropertyFlags wanted,
                    std::uint32_t* index);

// Host-visible buffers are coherent and mapped; the others are device-local where the
// device has such memory.
bool createBuffer(Context& context, VkDeviceSize size, VkBufferUsageFlags usage, bool hostVisible,
                  Buffer* buffer, std::string* error);
void destroyBuffer(Context& context, Buffer* buffer);

// Writes bytes of a buffer (a vertex or index buffer) from memory through a staging buffer,
// and waits for it: an upload at load time, ordered after the draws submitted before it.
bool uploadBuffer(Context& context, const Buffer& buffer, VkDeviceSize offset, VkDeviceSize bytes,
                  const void* data, std::string* error);

// A device-local image and a view of all its levels (the view's components as given).
bool createImage(Context& context, const VkImageCreateInfo& info, VkImageAspectFlags aspect,
                 VkComponentMapping components, Image* image, std::string* error);
void destroyImage(Context& context, Image* image);

// A command buffer to record into, and its submission with a wait for it to finish.
VkCommandBuffer beginOneOff(Context& context);
bool submitOneOff(Context& context, VkCommandBuffer commands, std::string* error);

// An image memory barrier over every level and layer of the image.
void imageBarrier(Context& context, VkCommandBuffer commands, VkImage image,
                  VkImageAspectFlags aspect, VkImageLayout from, VkImageLayout to,
                  VkPipelineStageFlags sourceStages, VkAccessFlags sourceAccess,
                  VkPipelineStageFlags destinationStages, VkAccessFlags destinationAccess);

}  // namespace tolvanne::d3d9::vk
