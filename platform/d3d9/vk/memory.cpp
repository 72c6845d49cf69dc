/*
 * Creates Vulkan buffers and images, each with its own memory allocation, and runs one-off command
 * buffers that are submitted and waited on. createBuffer and createImage both get memory through
 * allocate, which picks a type with findMemoryType. When a step fails they call their destroy
 * function, which skips null handles and resets the struct, so a half-built object is released.
 * uploadBuffer fills a host-visible staging buffer, records a copy between two barriers in a
 * one-off buffer and blocks in submitOneOff until the queue is idle. Each Vulkan call is tallied
 * through countCalls.
 */
#include "platform/d3d9/vk/memory.h"

#include <cstring>

namespace tolvanne::d3d9::vk {

// Returns the lowest index whose bit is set in typeBits and whose flags include every wanted flag.
// For example, with typeBits 0b0110 and types 1 and 2 both qualifying, index 1 is chosen. With
// wanted 0, any type in typeBits matches.
bool findMemoryType(const Context& context, std::uint32_t typeBits, VkMemoryPropertyFlags wanted,
                    std::uint32_t* index) {
  // Vulkan reports at most 32 memory types, so the shift 1u << i stays within the 32-bit mask.
  for (std::uint32_t i = 0; i < context.memory.memoryTypeCount; ++i) {
    if ((typeBits & (1u << i)) &&
        (context.memory.memoryTypes[i].propertyFlags & wanted) == wanted) {
      *index = i;
      return true;
    }
  }
  return false;
}

namespace {

// Host-visible memory must also be coherent, so writes through the mapping need no flush. Other
// memory prefers device-local and otherwise takes any type the requirements allow.
bool allocate(Context& context, const VkMemoryRequirements& needs, bool hostVisible,
              VkDeviceMemory* memory, std::string* error) {
  std::uint32_t type = 0;
  bool found = hostVisible ? findMemoryType(context, needs.memoryTypeBits,
                                            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                            &type)
                           : (findMemoryType(context, needs.memoryTypeBits,
                                             VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &type) ||
                              findMemoryType(context, needs.memoryTypeBits, 0, &type));
  if (!found) {
    // No Vulkan call failed here, but the failure is still recorded as a Vulkan result, so callers
    // can read lastFailure the same way as for other errors.
    context.lastFailure = VK_ERROR_OUT_OF_DEVICE_MEMORY;
    *error = "the Vulkan device has no memory for a resource of this kind";
    return false;
  }
  VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  // The size comes from the requirements, which can exceed the size that was asked for because of
  // alignment.
  info.allocationSize = needs.size;
  info.memoryTypeIndex = type;
  VkResult result = context.vk.vkAllocateMemory(context.device, &info, nullptr, memory);
  countCalls(context.calls);
  if (result != VK_SUCCESS) {
    context.lastFailure = result;
    *memory = VK_NULL_HANDLE;
    *error = std::string("Vulkan memory of ") + std::to_string(needs.size) +
             " bytes: " + resultName(result);
    return false;
  }
  return true;
}

}  // namespace

bool createBuffer(Context& context, VkDeviceSize size, VkBufferUsageFlags usage, bool hostVisible,
                  Buffer* buffer, std::string* error) {
  *buffer = Buffer{};
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkResult result = context.vk.vkCreateBuffer(context.device, &info, nullptr, &buffer->buffer);
  countCalls(context.calls);
  if (result != VK_SUCCESS) {
    context.lastFailure = result;
    buffer->buffer = VK_NULL_HANDLE;
    *error = std::string("a Vulkan buffer: ") + resultName(result);
    return false;
  }
  VkMemoryRequirements needs;
  context.vk.vkGetBufferMemoryRequirements(context.device, buffer->buffer, &needs);
  countCalls(context.calls);
  if (!allocate(context, needs, hostVisible, &buffer->memory, error)) {
    // At this point the memory handle is null, so only the buffer is destroyed.
    destroyBuffer(context, buffer);
    return false;
  }
  // The buffer is bound at offset 0 because the whole allocation belongs to it.
  context.vk.vkBindBufferMemory(context.device, buffer->buffer, buffer->memory, 0);
  countCalls(context.calls);
  if (hostVisible) {
    // The whole allocation stays mapped for the buffer's life. Freeing the memory also unmaps it,
    // so destroyBuffer needs no separate unmap.
    result = context.vk.vkMapMemory(context.device, buffer->memory, 0, VK_WHOLE_SIZE, 0,
                                    &buffer->mapped);
    countCalls(context.calls);
    if (result != VK_SUCCESS) {
      *error = std::string("mapping a Vulkan buffer: ") + resultName(result);
      destroyBuffer(context, buffer);
      return false;
    }
  }
  // The size is set only on success, and uploadBuffer checks its bounds against it.
  buffer->size = size;
  return true;
}

void destroyBuffer(Context& context, Buffer* buffer) {
  if (buffer->buffer) context.vk.vkDestroyBuffer(context.device, buffer->buffer, nullptr);
  if (buffer->memory) context.vk.vkFreeMemory(context.device, buffer->memory, nullptr);
  countCalls(context.calls, 2);
  *buffer = Buffer{};
}

bool createImage(Context& context, const VkImageCreateInfo& info, VkImageAspectFlags aspect,
                 VkComponentMapping components, Image* image, std::string* error) {
  *image = Image{};
  VkResult result = context.vk.vkCreateImage(context.device, &info, nullptr, &image->image);
  countCalls(context.calls);
  if (result != VK_SUCCESS) {
    context.lastFailure = result;
    image->image = VK_NULL_HANDLE;
    *error = std::string("a Vulkan image: ") + resultName(result);
    return false;
  }
  VkMemoryRequirements needs;
  context.vk.vkGetImageMemoryRequirements(context.device, image->image, &needs);
  countCalls(context.calls);
  // Images are never host-visible, so they are device-local where the device has such memory.
  if (!allocate(context, needs, false, &image->memory, error)) {
    destroyImage(context, image);
    return false;
  }
  context.vk.vkBindImageMemory(context.device, image->image, image->memory, 0);
  VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  view.image = image->image;
  view.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view.format = info.format;
  view.components = components;
  // The view covers every mip level from 0, but only array layer 0.
  view.subresourceRange = {aspect, 0, info.mipLevels, 0, 1};
  result = context.vk.vkCreateImageView(context.device, &view, nullptr, &image->view);
  // This count covers both the bind and the view creation.
  countCalls(context.calls, 2);
  if (result != VK_SUCCESS) {
    image->view = VK_NULL_HANDLE;
    *error = std::string("a Vulkan image view: ") + resultName(result);
    // destroyImage releases the image and its memory, and skips the null view.
    destroyImage(context, image);
    return false;
  }
  return true;
}

void destroyImage(Context& context, Image* image) {
  if (image->view) context.vk.vkDestroyImageView(context.device, image->view, nullptr);
  if (image->image) context.vk.vkDestroyImage(context.device, image->image, nullptr);
  if (image->memory) context.vk.vkFreeMemory(context.device, image->memory, nullptr);
  countCalls(context.calls, 3);
  *image = Image{};
}

bool uploadBuffer(Context& context, const Buffer& buffer, VkDeviceSize offset, VkDeviceSize bytes,
                  const void* data, std::string* error) {
  // A zero-byte upload returns before any staging buffer is created.
  if (bytes == 0) return true;
  // Comparing bytes with size - offset, after checking offset <= size, avoids the wraparound that
  // offset + bytes could cause. For example, size 256, offset 200 and bytes 100 give 100 > 56, so
  // the upload is rejected.
  if (offset > buffer.size || bytes > buffer.size - offset) {
    *error = "an upload outside the buffer";
    return false;
  }
  Buffer staging;
  if (!createBuffer(context, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true, &staging, error)) {
    return false;
  }
  // The staging memory is coherent, so this copy needs no flush before the submission.
  std::memcpy(staging.mapped, data, bytes);
  // If no command buffer could be begun, submitOneOff reports the error and the staging buffer is
  // still destroyed below.
  VkCommandBuffer commands = beginOneOff(context);
  if (commands) {
    // After the draws that read the buffer before; before the draws that read it after.
    VkBufferMemoryBarrier before{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
    // Earlier vertex-input reads need only an execution dependency before the transfer writes, so
    // no source access is given.
    before.srcAccessMask = 0;
    before.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    before.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    before.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    before.buffer = buffer.buffer;
    before.offset = offset;
    before.size = bytes;
    context.vk.vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_VERTEX_INPUT_BIT,
                                    VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 1, &before, 0,
                                    nullptr);
    // The copy reads from offset 0 of the staging buffer and writes at offset in the target
    // buffer.
    VkBufferCopy region{0, offset, bytes};
    context.vk.vkCmdCopyBuffer(commands, staging.buffer, buffer.buffer, 1, &region);
    VkBufferMemoryBarrier after = before;
    after.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    // Makes the copied bytes visible to later vertex-attribute and index fetches.
    after.dstAccessMask = VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_INDEX_READ_BIT;
    context.vk.vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                    VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, 0, 0, nullptr, 1, &after, 0,
                                    nullptr);
    countCalls(context.calls, 3);
  }
  // submitOneOff waits for the queue to go idle, so the staging buffer can be destroyed right
  // away.
  bool ok = submitOneOff(context, commands, error);
  destroyBuffer(context, &staging);
  return ok;
}

// Returns null if the command buffer cannot be allocated from oneOffPool.
VkCommandBuffer beginOneOff(Context& context) {
  VkCommandBufferAllocateInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  info.commandPool = context.oneOffPool;
  info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  info.commandBufferCount = 1;
  VkCommandBuffer commands = VK_NULL_HANDLE;
  if (context.vk.vkAllocateCommandBuffers(context.device, &info, &commands) != VK_SUCCESS) {
    return VK_NULL_HANDLE;
  }
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  // The buffer is submitted once and then freed by submitOneOff.
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  context.vk.vkBeginCommandBuffer(commands, &begin);
  countCalls(context.calls, 2);
  return commands;
}

// The submission has no fence. vkQueueWaitIdle waits for all work on the queue, including
// submitted frames, not just this command buffer.
bool submitOneOff(Context& context, VkCommandBuffer commands, std::string* error) {
  if (!commands) {
    *error = "no Vulkan command buffer for a one-off submission";
    return false;
  }
  context.vk.vkEndCommandBuffer(commands);
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &commands;
  VkResult result = context.vk.vkQueueSubmit(context.queue, 1, &submit, VK_NULL_HANDLE);
  // The wait happens only when the submission succeeded.
  if (result == VK_SUCCESS) result = context.vk.vkQueueWaitIdle(context.queue);
  // The buffer is freed in both cases: after a successful wait the device has finished with it,
  // and after a failed submit it was never pending.
  context.vk.vkFreeCommandBuffers(context.device, context.oneOffPool, 1, &commands);
  countCalls(context.calls, 4);
  if (result != VK_SUCCESS) {
    *error = std::string("a Vulkan submission failed: ") + resultName(result);
    return false;
  }
  return true;
}

void imageBarrier(Context& context, VkCommandBuffer commands, VkImage image,
                  VkImageAspectFlags aspect, VkImageLayout from, VkImageLayout to,
                  VkPipelineStageFlags sourceStages, VkAccessFlags sourceAccess,
                  VkPipelineStageFlags destinationStages, VkAccessFlags destinationAccess) {
  VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  barrier.srcAccessMask = sourceAccess;
  barrier.dstAccessMask = destinationAccess;
  barrier.oldLayout = from;
  barrier.newLayout = to;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  // The range starts at mip level 0 and covers all remaining levels, but only one array layer,
  // layer 0.
  barrier.subresourceRange = {aspect, 0, VK_REMAINING_MIP_LEVELS, 0, 1};
  context.vk.vkCmdPipelineBarrier(commands, sourceStages, destinationStages, 0, 0, nullptr, 0,
                                  nullptr, 1, &barrier);
  countCalls(context.calls);
}

}  // namespace tolvanne::d3d9::vk
