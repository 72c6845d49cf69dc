#include "platform/d3d9/vk/frames.h"

#include <SDL_vulkan.h>

#include <cstring>

namespace tolvanne::d3d9::vk {
namespace {

bool waitForSlot(Context& context, FrameSlot& slot) {
  if (!slot.pending) return true;
  VkResult result = context.vk.vkWaitForFences(context.device, 1, &slot.done, VK_TRUE, UINT64_MAX);
  context.vk.vkResetFences(context.device, 1, &slot.done);
  countCalls(context.calls, 2);
  slot.pending = false;
  return result == VK_SUCCESS;
}

// Ends the recording and submits it, waiting on and signalling the given semaphores.
VkResult submitSlot(Context& context, Frames& frames, VkSemaphore wait, VkSemaphore signal) {
  FrameSlot& slot = frames.slots[static_cast<std::size_t>(frames.current)];
  context.vk.vkEndCommandBuffer(slot.commands);
  const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_TRANSFER_BIT;
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.waitSemaphoreCount = wait ? 1 : 0;
  submit.pWaitSemaphores = &wait;
  submit.pWaitDstStageMask = &waitStage;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &slot.commands;
  submit.signalSemaphoreCount = signal ? 1 : 0;
  submit.pSignalSemaphores = &signal;
  VkResult result = context.vk.vkQueueSubmit(context.queue, 1, &submit, slot.done);
  countCalls(context.calls, 2);
  frames.recording = false;
  slot.pending = result == VK_SUCCESS;
  return result;
}

// Records the copy of the picture into the swapchain image; false when no image could be
// had (a window being resized or minimised: the frame is then not shown).
bool copyToWindow(Context& context, Frames& frames, const RenderTarget& target,
                  VkCommandBuffer commands, std::uint32_t* imageIndex, std::string* error) {
  int width = 0;
  int height = 0;
  SDL_Vulkan_GetDrawableSize(frames.window, &width, &height);
  if (width <= 0 || height <= 0) return false;
  Swapchain& swapchain = frames.swapchain;
  bool resized = static_cast<std::uint32_t>(width) != swapchain.extent.width ||
                 static_cast<std::uint32_t>(height) != swapchain.extent.height;
  FrameSlot& slot = frames.slots[static_cast<std::size_t>(frames.current)];
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!swapchain.swapchain || frames.swapchainStale || resized) {
      context.vk.vkDeviceWaitIdle(context.device);
      countCalls(context.calls);
      for (FrameSlot& other : frames.slots) {
        if (&other != &slot) waitForSlot(context, other);
      }
      if (!createSwapchain(context, frames.window, &swapchain, error)) return false;
      frames.swapchainStale = false;
      resized = false;
      if (!swapchain.swapchain) return false;
    }
    VkResult result = context.vk.vkAcquireNextImageKHR(
        context.device, swapchain.swapchain, UINT64_MAX, slot.acquired, VK_NULL_HANDLE, imageIndex);
    countCalls(context.calls);
    if (result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR) {
      frames.swapchainStale = result == VK_SUBOPTIMAL_KHR;
      break;
    }
    if (result != VK_ERROR_OUT_OF_DATE_KHR || attempt == 1) {
      if (result != VK_ERROR_OUT_OF_DATE_KHR) {
        *error = std::string("no image of the window to present into: ") + resultName(result);
      }
      frames.swapchainStale = true;
      return false;
    }
    frames.swapchainStale = true;
  }
  VkImage image = swapchain.images[*imageIndex];
  imageBarrier(context, commands, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
               VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
  VkImageBlit blit{};
  blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  blit.srcOffsets[1] = {static_cast<std::int32_t>(target.width),
                        static_cast<std::int32_t>(target.height), 1};
  blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  blit.dstOffsets[1] = {static_cast<std::int32_t>(swapchain.extent.width),
                        static_cast<std::int32_t>(swapchain.extent.height), 1};
  bool sameSize =
      swapchain.extent.width == target.width && swapchain.extent.height == target.height;
  context.vk.vkCmdBlitImage(commands, pictureOf(target), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                            image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit,
                            sameSize ? VK_FILTER_NEAREST : VK_FILTER_LINEAR);
  countCalls(context.calls);
  imageBarrier(context, commands, image, VK_IMAGE_ASPECT_COLOR_BIT,
               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
               VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
               VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0);
  return true;
}

}  // namespace

bool createFrames(Context& context, const RenderTarget& target, SDL_Window* window, Frames* frames,
                  std::string* error) {
  *frames = Frames{};
  frames->window = window;
  for (FrameSlot& slot : frames->slots) {
    VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    pool.queueFamilyIndex = context.queueFamily;
    VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    VkSemaphoreCreateInfo semaphore{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    bool ok =
        context.vk.vkCreateCommandPool(context.device, &pool, nullptr, &slot.pool) == VK_SUCCESS &&
        context.vk.vkCreateFence(context.device, &fence, nullptr, &slot.done) == VK_SUCCESS &&
        context.vk.vkCreateSemaphore(context.device, &semaphore, nullptr, &slot.acquired) ==
            VK_SUCCESS;
    VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocate.commandPool = slot.pool;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    ok = ok && context.vk.vkAllocateCommandBuffers(context.device, &allocate, &slot.commands) ==
                   VK_SUCCESS;
    countCalls(context.calls, 4);
    if (!ok) {
      *error = "the Vulkan device has no room for the frames' command buffers";
      destroyFrames(context, frames);
      return false;
    }
  }
  VkDeviceSize bytes = VkDeviceSize(target.width) * target.height * 4;
  if (!createBuffer(context, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true, &frames->readback,
                    error)) {
    destroyFrames(context, frames);
    return false;
  }
  if (window && !createSwapchain(context, window, &frames->swapchain, error)) {
    destroyFrames(context, frames);
    return false;
  }
  return true;
}

void destroyFrames(Context& context, Frames* frames) {
  if (context.device) {
    context.vk.vkDeviceWaitIdle(context.device);
    for (FrameSlot& slot : frames->slots) {
      if (slot.pool) context.vk.vkDestroyCommandPool(context.device, slot.pool, nullptr);
      if (slot.done) context.vk.vkDestroyFence(context.device, slot.done, nullptr);
      if (slot.acquired) context.vk.vkDestroySemaphore(context.device, slot.acquired, nullptr);
    }
    destroySwapchain(context, &frames->swapchain);
    destroyBuffer(context, &frames->readback);
  }
  *frames = Frames{};
}

VkCommandBuffer frameCommands(Context& context, Frames& frames, bool* began) {
  if (began) *began = false;
  FrameSlot& slot = frames.slots[static_cast<std::size_t>(frames.current)];
  if (frames.recording) return slot.commands;
  if (!waitForSlot(context, slot)) return VK_NULL_HANDLE;
  context.vk.vkResetCommandPool(context.device, slot.pool, 0);
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  context.vk.vkBeginCommandBuffer(slot.commands, &begin);
  countCalls(context.calls, 2);
  frames.recording = true;
  if (began) *began = true;
  return slot.commands;
}

VkCommandBuffer renderPassCommands(Context& context, Frames& frames, const RenderTarget& target,
                                   bool* began) {
  VkCommandBuffer commands = frameCommands(context, frames, began);
  if (!commands || frames.inRenderPass) return commands;
  VkRenderPassBeginInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  info.renderPass = target.renderPass;
  info.framebuffer = target.framebuffer;
  info.renderArea = {{0, 0}, {target.width, target.height}};
  context.vk.vkCmdBeginRenderPass(commands, &info, VK_SUBPASS_CONTENTS_INLINE);
  countCalls(context.calls);
  frames.inRenderPass = true;
  return commands;
}

void endRenderPass(Context& context, Frames& frames) {
  if (!frames.inRenderPass) return;
  context.vk.vkCmdEndRenderPass(frames.slots[static_cast<std::size_t>(frames.current)].commands);
  countCalls(context.calls);
  frames.inRenderPass = false;
}

void clearTarget(Context& context, Frames& frames, const RenderTarget& target, bool colour,
                 const float rgba[4], bool depth, float z, const VkRect2D* rects,
                 std::uint32_t rectCount) {
  depth = depth && target.hasDepth;
  if ((!colour && !depth) || rectCount == 0) return;
  VkCommandBuffer commands = renderPassCommands(context, frames, target);
  if (!commands) return;
  VkClearAttachment attachments[2] = {};
  std::uint32_t count = 0;
  if (colour) {
    attachments[count].aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    attachments[count].colorAttachment = 0;
    std::memcpy(attachments[count].clearValue.color.float32, rgba, 4 * sizeof(float));
    ++count;
  }
  if (depth) {
    attachments[count].aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
    attachments[count].clearValue.depthStencil = {z, 0};
    ++count;
  }
  std::vector<VkClearRect> clearRects(rectCount);
  for (std::uint32_t i = 0; i < rectCount; ++i) clearRects[i] = {rects[i], 0, 1};
  context.vk.vkCmdClearAttachments(commands, count, attachments, rectCount, clearRects.data());
  countCalls(context.calls);
}

bool readPicture(Context& context, Frames& frames, const RenderTarget& target,
                 std::vector<std::uint8_t>* rgba, std::string* error) {
  VkCommandBuffer commands = frameCommands(context, frames);
  if (!commands) {
    *error = "the Vulkan device is lost";
    return false;
  }
  endRenderPass(context, frames);
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {target.width, target.height, 1};
  context.vk.vkCmdCopyImageToBuffer(commands, pictureOf(target),
                                    VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, frames.readback.buffer, 1,
                                    &region);
  VkBufferMemoryBarrier toHost{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
  toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toHost.buffer = frames.readback.buffer;
  toHost.size = VK_WHOLE_SIZE;
  context.vk.vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                  VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &toHost, 0,
                                  nullptr);
  countCalls(context.calls, 2);
  VkResult result = submitSlot(context, frames, VK_NULL_HANDLE, VK_NULL_HANDLE);
  if (result != VK_SUCCESS ||
      !waitForSlot(context, frames.slots[static_cast<std::size_t>(frames.current)])) {
    *error = std::string("reading the picture back: ") + resultName(result);
    return false;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(frames.readback.mapped);
  rgba->assign(bytes, bytes + frames.readback.size);
  return true;
}

bool presentFrame(Context& context, Frames& frames, const RenderTarget& target,
                  std::string* error) {
  VkCommandBuffer commands = frameCommands(context, frames);
  if (!commands) {
    *error = "the Vulkan device is lost";
    return false;
  }
  endRenderPass(context, frames);
  std::uint32_t image = 0;
  std::string why;
  bool shown = frames.window && copyToWindow(context, frames, target, commands, &image, &why);
  bool ok = why.empty();
  if (!ok) *error = why;
  FrameSlot& slot = frames.slots[static_cast<std::size_t>(frames.current)];
  VkSemaphore copied = shown ? frames.swapchain.copied[image] : VK_NULL_HANDLE;
  VkResult result = submitSlot(context, frames, shown ? slot.acquired : VK_NULL_HANDLE, copied);
  if (result != VK_SUCCESS) {
    *error = std::string("submitting the frame: ") + resultName(result);
    ok = false;
  } else if (shown) {
    VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &copied;
    present.swapchainCount = 1;
    present.pSwapchains = &frames.swapchain.swapchain;
    present.pImageIndices = &image;
    result = context.vk.vkQueuePresentKHR(context.queue, &present);
    countCalls(context.calls);
    if (result == VK_SUBOPTIMAL_KHR || result == VK_ERROR_OUT_OF_DATE_KHR) {
      frames.swapchainStale = true;
    } else if (result != VK_SUCCESS) {
      *error = std::string("presenting the frame: ") + resultName(result);
      ok = false;
    }
  }
  frames.current = (frames.current + 1) % kFramesInFlight;
  ++frames.presented;
  closeFrameCount(context.calls);
  return ok;
}

void waitForFrames(Context& context, Frames& frames) {
  for (FrameSlot& slot : frames.slots) waitForSlot(context, slot);
}

}  // namespace tolvanne::d3d9::vk
