/*
 * Records and submits the frames of a render target that has a single-sample colour image and,
 * when multisampled, a multisampled one beside it, each optionally with a depth image. Callers get
 * a command buffer from drawCommands or clearTarget, which begin the slot's recording on first
 * use, end any pass of the other kind, move images into the layouts the new pass needs and,
 * through the flags in frames.state, bring the picture over by a resolve or a copy draw when the
 * pass about to draw holds a stale copy. presentFrame, readPicture or flushFrame then end the
 * recording and submit it; presentFrame also blits into the swapchain and moves on to the next
 * slot, each slot with its own pool, fence and semaphore.
 */
#include "platform/d3d9/vk/frames.h"

#include <SDL_vulkan.h>

#include <cstring>

namespace tolvanne::d3d9::vk {
namespace {

// How an image is used in a layout: the stages, and the accesses that read and write it.
struct LayoutUse {
  // Used as the source stages when leaving this layout and as the destination stages when entering
  // it.
  VkPipelineStageFlags stages;
  // Only used on the destination side of a barrier: a read leaves nothing to make available, so
  // useSingle never puts it on the source side.
  VkAccessFlags reads;
  // Used on both sides: as source access so the writes are made available, and as destination
  // access so later writes wait for the barrier.
  VkAccessFlags writes;
};

LayoutUse useOf(VkImageLayout layout) {
  switch (layout) {
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
      return {VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_READ_BIT,
              VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT};
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
      return {VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT, 0};
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
      return {VK_PIPELINE_STAGE_TRANSFER_BIT, 0, VK_ACCESS_TRANSFER_WRITE_BIT};
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
      return {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT, 0};
    // Any other layout, such as VK_IMAGE_LAYOUT_UNDEFINED for an image never used yet, gives top
    // of pipe with no accesses, so a barrier leaving it waits on nothing.
    default:
      return {VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, 0};
  }
}

// Puts the single-sample colour image into the layout (outside a render pass).
void useSingle(Context& context, VkCommandBuffer commands, Frames& frames,
               const RenderTarget& target, VkImageLayout layout) {
  // A reference into the frame state, so the layout stored below is what the next call compares
  // against; the early return keeps repeated calls from recording barriers.
  VkImageLayout& held = frames.state.singleLayout;
  if (held == layout) return;
  LayoutUse from = useOf(held);
  LayoutUse to = useOf(layout);
  imageBarrier(context, commands, target.colour.image, VK_IMAGE_ASPECT_COLOR_BIT, held, layout,
               from.stages, from.writes, to.stages, to.reads | to.writes);
  // Must match what the command buffer leaves, or the next barrier names the wrong old layout.
  held = layout;
}

// Puts a depth image into the layout (outside a render pass): an attachment of its pass, or
// read by the depth copy or resolve. `held` is the layout it is in.
void useDepth(Context& context, VkCommandBuffer commands, VkImage image, VkImageLayout& held,
              VkImageLayout layout) {
  if (held == layout) return;
  constexpr VkPipelineStageFlags kTests =
      VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
  constexpr VkPipelineStageFlags kShader = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
  // Only two directions: into shader-read, waiting on the depth tests' writes; or anything else
  // taken as becoming an attachment, waiting on fragment-shader reads, which need nothing flushed,
  // and blocking both test stages. Leaving VK_IMAGE_LAYOUT_UNDEFINED takes the second branch.
  bool toShader = layout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  imageBarrier(context, commands, image, VK_IMAGE_ASPECT_DEPTH_BIT, held, layout,
               toShader ? kTests : kShader,
               toShader ? VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT : 0,
               toShader ? kShader : kTests,
               toShader ? VK_ACCESS_SHADER_READ_BIT
                        : VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
                              VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT);
  held = layout;
}

// The single-sample depth image: an attachment of the single-sample pass, or read by the
// depth copy.
void useSingleDepth(Context& context, VkCommandBuffer commands, Frames& frames,
                    const RenderTarget& target, VkImageLayout layout) {
  // A target without depth has no depth images, and the tracked layout is left as it is.
  if (!target.hasDepth) return;
  useDepth(context, commands, target.depth.image, frames.state.singleDepthLayout, layout);
}

// The multisampled depth image: an attachment of the multisampled pass, or read by the
// depth resolve.
void useMultiDepth(Context& context, VkCommandBuffer commands, Frames& frames,
                   const RenderTarget& target, VkImageLayout layout) {
  if (!target.hasDepth) return;
  useDepth(context, commands, target.multiDepth.image, frames.state.multiDepthLayout, layout);
}

// The multisampled colour image resolved into the single-sample one (outside a render pass).
void resolvePicture(Context& context, VkCommandBuffer commands, Frames& frames,
                    const RenderTarget& target) {
  // The multisampled colour image's layout is not tracked: it stays in colour-attachment layout,
  // and this function moves it to transfer source for the resolve and back again.
  VkImage multi = target.multiColour.image;
  imageBarrier(context, commands, multi, VK_IMAGE_ASPECT_COLOR_BIT,
               VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
               VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
               VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT);
  // The tracked layout may be anything, such as shader-read after a copy into the samples, and the
  // barrier starts from it.
  useSingle(context, commands, frames, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  VkImageResolve region{};
  region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.extent = {target.width, target.height, 1};
  context.vk.vkCmdResolveImage(commands, multi, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                               target.colour.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                               &region);
  countCalls(context.calls);
  // Back to attachment layout; the resolve only read this image, so the source access is 0 and the
  // stage alone orders it.
  imageBarrier(context, commands, multi, VK_IMAGE_ASPECT_COLOR_BIT,
               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
               VK_PIPELINE_STAGE_TRANSFER_BIT, 0, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
               VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
  // Both colour images now hold the same picture; multiCurrent is not touched, so it stays true if
  // it was.
  frames.state.singleCurrent = true;
}

// Clears parts of the attachments of the render pass being recorded, as vkCmdClearAttachments only
// works inside one; colour is attachment 0, and depth, when asked for, follows it in the array.
void clearAttachments(Context& context, VkCommandBuffer commands, bool colour, const float rgba[4],
                      bool depth, float z, const VkRect2D* rects, std::uint32_t rectCount) {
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
  if (count == 0 || rectCount == 0) return;
  // Rectangles go in batches of 16 so a fixed stack array serves any count: 40 rectangles make
  // three calls of 16, 16 and 8, each on layer 0 only.
  constexpr std::uint32_t kBatch = 16;
  VkClearRect clearRects[kBatch];
  for (std::uint32_t first = 0; first < rectCount; first += kBatch) {
    std::uint32_t batch = std::min(kBatch, rectCount - first);
    for (std::uint32_t i = 0; i < batch; ++i) clearRects[i] = {rects[first + i], 0, 1};
    context.vk.vkCmdClearAttachments(commands, count, attachments, batch, clearRects);
    countCalls(context.calls);
  }
}

// The current frame's command buffer inside the pass of the kind, with the pass's pending
// depth clear applied.
VkCommandBuffer passCommands(Context& context, Frames& frames, const RenderTarget& target,
                             PassKind kind, bool* began) {
  VkCommandBuffer commands = frameCommands(context, frames, began);
  // Null when the wait on the slot failed. Staying in a pass of the same kind records no barriers
  // and leaves pending depth clears alone.
  if (!commands || frames.pass == kind) return commands;
  // Barriers can only be recorded outside a render pass, so the pass of the other kind ends first.
  endRenderPass(context, frames);
  PictureState& state = frames.state;
  bool single = kind == PassKind::kSingle;
  if (single) {
    // The single pass draws into the single-sample colour and depth images, so both become
    // attachments.
    useSingle(context, commands, frames, target, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    useSingleDepth(context, commands, frames, target,
                   VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    // The depth resolve reads it.
    if (multisampled(target) && !state.singleDepthCurrent) {
      useMultiDepth(context, commands, frames, target, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
  } else {
    // The multisampled colour image needs no barrier, as it stays in attachment layout; the
    // single-sample images go to shader-read only when a copy draw will read them.
    useMultiDepth(context, commands, frames, target,
                  VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    // The copies into the samples read them.
    if (!state.multiCurrent) {
      useSingle(context, commands, frames, target, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
    if (!state.multiDepthCurrent) {
      useSingleDepth(context, commands, frames, target, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
  }
  // The pass covers the whole target; no clear values are given, so a pending depth clear is
  // recorded after the begin with clearAttachments.
  VkRenderPassBeginInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  info.renderPass = single ? target.singlePass : target.multiPass;
  info.framebuffer = single ? target.singleFramebuffer : target.multiFramebuffer;
  info.renderArea = {{0, 0}, {target.width, target.height}};
  context.vk.vkCmdBeginRenderPass(commands, &info, VK_SUBPASS_CONTENTS_INLINE);
  countCalls(context.calls);
  frames.pass = kind;
  ++frames.passesBegun;
  // Example: a whole depth clear recorded in the single pass sets multiDepthPending; the next time
  // the multi pass begins here, its depth is cleared to pendingDepth and the flag drops. It drops
  // even without depth, where there is nothing to clear.
  bool& pending = single ? state.singleDepthPending : state.multiDepthPending;
  if (pending && target.hasDepth) {
    VkRect2D all = {{0, 0}, {target.width, target.height}};
    clearAttachments(context, commands, false, nullptr, true, state.pendingDepth, &all, 1);
  }
  pending = false;
  return commands;
}

// Records a copy of one image of the target into another (inside the pass that draws into
// it): PictureCopy's pipeline with the set of the image it reads.
void copyImage(Context& context, Frames& frames, const RenderTarget& target,
               VkCommandBuffer commands, VkPipeline pipeline, VkDescriptorSet set) {
  // Called inside the pass that draws into the destination, after passCommands has put the source
  // image in shader-read layout.
  auto& vk = context.vk;
  vk.vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  // The source image's set goes in at set number 1 of the copy layout.
  vk.vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, frames.copy.layout, 1, 1,
                             &set, 0, nullptr);
  VkViewport viewport = {0, 0, static_cast<float>(target.width), static_cast<float>(target.height),
                         0, 1};
  VkRect2D scissor = {{0, 0}, {target.width, target.height}};
  vk.vkCmdSetViewport(commands, 0, 1, &viewport);
  vk.vkCmdSetScissor(commands, 0, 1, &scissor);
  // Three vertices, one instance and no vertex buffer bound here; the viewport and scissor cover
  // the whole target.
  vk.vkCmdDraw(commands, 3, 1, 0, 0);
  countCalls(context.calls, 5);
  // What the device bound for its draws is no longer bound.
  ++frames.passesBegun;
}

// The picture in the single-sample image, ready to be copied out of it.
VkCommandBuffer finishPicture(Context& context, Frames& frames, const RenderTarget& target) {
  // Continues the recording if one is open, else begins one; null when the wait on the slot
  // failed.
  VkCommandBuffer commands = frameCommands(context, frames);
  if (!commands) return commands;
  endRenderPass(context, frames);
  // Resolves only when the multisampled image holds newer colour; otherwise the single-sample
  // image already has the picture.
  if (multisampled(target) && !frames.state.singleCurrent) {
    resolvePicture(context, commands, frames, target);
  }
  // Leaves the recording outside any pass with the single-sample colour image as transfer source,
  // which both the blit to the window and the copy to the readback buffer read from.
  useSingle(context, commands, frames, target, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  return commands;
}

// A slot is pending from a successful submit until its fence is waited for. The wait has no
// timeout, and the fence is reset and pending cleared even when the wait fails, so a failure is
// reported once.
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
  // The acquired swapchain image is first touched by transfer-stage work in copyToWindow, so the
  // semaphore wait only has to hold back the transfer stage.
  const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_TRANSFER_BIT;
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  // A null handle means no semaphore: the count becomes 0.
  submit.waitSemaphoreCount = wait ? 1 : 0;
  submit.pWaitSemaphores = &wait;
  submit.pWaitDstStageMask = &waitStage;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &slot.commands;
  submit.signalSemaphoreCount = signal ? 1 : 0;
  submit.pSignalSemaphores = &signal;
  // The slot's fence signals when the commands finish. Pending is set only on success: a failed
  // submit never signals the fence, and waiting on it would never return.
  VkResult result = context.vk.vkQueueSubmit(context.queue, 1, &submit, slot.done);
  countCalls(context.calls, 2);
  // Recording ends whatever the result, so the next frameCommands call on this slot begins afresh.
  frames.recording = false;
  slot.pending = result == VK_SUCCESS;
  return result;
}

// Records the copy of the picture into the swapchain image, scaled to fit with its aspect
// kept and black around it; false when no image could be had (a window being resized or
// minimised: the frame is then not shown).
bool copyToWindow(Context& context, Frames& frames, const RenderTarget& target,
                  VkCommandBuffer commands, std::uint32_t* imageIndex, std::string* error) {
  int width = 0;
  int height = 0;
  // A minimised window has a drawable of zero size; the frame is then not shown, and no error text
  // is set.
  SDL_Vulkan_GetDrawableSize(frames.window, &width, &height);
  if (width <= 0 || height <= 0) return false;
  Swapchain& swapchain = frames.swapchain;
  // The swapchain is rebuilt as soon as the drawable size differs from its extent, before any
  // acquire reports it out of date.
  bool resized = static_cast<std::uint32_t>(width) != swapchain.extent.width ||
                 static_cast<std::uint32_t>(height) != swapchain.extent.height;
  FrameSlot& slot = frames.slots[static_cast<std::size_t>(frames.current)];
  // At most two acquires: an out-of-date first acquire marks the swapchain stale, so the second
  // pass rebuilds it and tries once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!swapchain.swapchain || frames.swapchainStale || resized) {
      // The old swapchain's images may still be in use, so the device goes idle first; then the
      // other slots' pending fences are waited for and reset. This slot is recording, not pending.
      context.vk.vkDeviceWaitIdle(context.device);
      countCalls(context.calls);
      for (FrameSlot& other : frames.slots) {
        if (&other != &slot) waitForSlot(context, other);
      }
      if (!createSwapchain(context, frames.window, &swapchain, error)) return false;
      frames.swapchainStale = false;
      resized = false;
      // createSwapchain can succeed without making a swapchain; the frame is then not shown.
      if (!swapchain.swapchain) return false;
    }
    VkResult result = context.vk.vkAcquireNextImageKHR(
        context.device, swapchain.swapchain, UINT64_MAX, slot.acquired, VK_NULL_HANDLE, imageIndex);
    countCalls(context.calls);
    if (result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR) {
      // A suboptimal image is still used for this frame, and the swapchain is rebuilt for the
      // next.
      frames.swapchainStale = result == VK_SUBOPTIMAL_KHR;
      break;
    }
    // Out of date on the second attempt fails with no error text, as a resize does; any other
    // result is reported by name.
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
  // From the undefined layout, dropping the old contents, which are overwritten. The source stage
  // is the transfer stage that the submit's semaphore wait holds back, so the barrier comes after
  // the acquire.
  imageBarrier(context, commands, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
               VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
  const PixelRect& picture = frames.picture;
  auto windowWidth = static_cast<int>(swapchain.extent.width);
  auto windowHeight = static_cast<int>(swapchain.extent.height);
  // Where the picture goes in the window, scaled with its aspect kept: a 4:3 picture in a 16:9
  // window is narrower than the window, so the whole image is cleared black first.
  RenderMapping shown = mapRender(picture.width, picture.height, windowWidth, windowHeight);
  const PixelRect& to = shown.picture;
  if (to.width != windowWidth || to.height != windowHeight) {
    const VkClearColorValue black = {{0, 0, 0, 1}};
    const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    context.vk.vkCmdClearColorImage(commands, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black,
                                    1, &range);
    // The same layout on both sides: this barrier only orders the blit's writes after the clear's
    // writes to the same image.
    imageBarrier(context, commands, image, VK_IMAGE_ASPECT_COLOR_BIT,
                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                 VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                 VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
    countCalls(context.calls);
  }
  VkImageBlit blit{};
  blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  // The picture's rectangle inside the target's single-sample colour image, which finishPicture
  // left as transfer source.
  blit.srcOffsets[0] = {picture.x, picture.y, 0};
  blit.srcOffsets[1] = {picture.x + picture.width, picture.y + picture.height, 1};
  blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  blit.dstOffsets[0] = {to.x, to.y, 0};
  blit.dstOffsets[1] = {to.x + to.width, to.y + to.height, 1};
  // Nearest filtering when nothing is scaled keeps the pixels exact; linear filtering smooths a
  // scaled picture.
  bool sameSize = to.width == picture.width && to.height == picture.height;
  context.vk.vkCmdBlitImage(commands, target.colour.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                            image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit,
                            sameSize ? VK_FILTER_NEAREST : VK_FILTER_LINEAR);
  countCalls(context.calls);
  // Into present layout; the present waits on the copied semaphore, so no later stage or access is
  // named.
  imageBarrier(context, commands, image, VK_IMAGE_ASPECT_COLOR_BIT,
               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
               VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
               VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0);
  return true;
}

}  // namespace

bool createFrames(Context& context, const RenderTarget& target, SDL_Window* window,
                  const PixelRect& picture, Frames* frames, std::string* error) {
  *frames = Frames{};
  frames->window = window;
  frames->picture = picture;
  // Each slot gets a transient pool, an unsignalled fence (nothing waits on it until a submit sets
  // pending), a semaphore for the acquired image and one primary command buffer.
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
    // destroyFrames skips null handles, so it frees whatever was made before the failure.
    if (!ok) {
      *error = "the Vulkan device has no room for the frames' command buffers";
      destroyFrames(context, frames);
      return false;
    }
  }
  // Four bytes per pixel, widened to VkDeviceSize before multiplying so the product cannot
  // overflow 32 bits: 640 by 480 gives 1228800 bytes.
  VkDeviceSize bytes = VkDeviceSize(target.width) * target.height * 4;
  if (!createBuffer(context, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true, &frames->readback,
                    error)) {
    destroyFrames(context, frames);
    return false;
  }
  // Without a window there is no swapchain, and presentFrame submits without showing.
  if (window && !createSwapchain(context, window, &frames->swapchain, error)) {
    destroyFrames(context, frames);
    return false;
  }
  return true;
}

void destroyFrames(Context& context, Frames* frames) {
  // Without a device there is nothing to destroy. Going idle first means no slot's commands, fence
  // or semaphore is still in use; destroying a pool also frees its command buffer.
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

// *began is true only when this call began the recording; an open recording is returned as it is.
VkCommandBuffer frameCommands(Context& context, Frames& frames, bool* began) {
  if (began) *began = false;
  FrameSlot& slot = frames.slots[static_cast<std::size_t>(frames.current)];
  if (frames.recording) return slot.commands;
  // This slot was last submitted kFramesInFlight presents ago; its fence must signal before the
  // pool is reset, or commands still running would be freed.
  if (!waitForSlot(context, slot)) return VK_NULL_HANDLE;
  context.vk.vkResetCommandPool(context.device, slot.pool, 0);
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  context.vk.vkBeginCommandBuffer(slot.commands, &begin);
  countCalls(context.calls, 2);
  frames.recording = true;
  ++frames.passesBegun;
  if (began) *began = true;
  return slot.commands;
}

VkCommandBuffer drawCommands(Context& context, Frames& frames, const RenderTarget& target,
                             PassKind kind, const PictureUse& use, bool* began) {
  // A single-sample target has only the single pass and no second copy to keep in step.
  if (!multisampled(target)) return passCommands(context, frames, target, PassKind::kSingle, began);
  PictureState& state = frames.state;
  const bool depth = use.depthRead || use.depthWrite;
  VkCommandBuffer commands = VK_NULL_HANDLE;
  if (kind == PassKind::kSingle) {
    // Colour drawn in the single pass needs the multisampled picture resolved first, outside any
    // pass; the recording is begun here to set *began, and the flag from passCommands is dropped.
    if (use.colour && !state.singleCurrent) {
      commands = frameCommands(context, frames, began);
      if (!commands) return commands;
      endRenderPass(context, frames);
      resolvePicture(context, commands, frames, target);
      bool again = false;
      commands = passCommands(context, frames, target, kind, &again);
    } else {
      commands = passCommands(context, frames, target, kind, began);
    }
    if (!commands) return commands;
    // resolvePipeline copies the newer multisampled depth into the single pass, reading the image
    // passCommands put in shader-read layout.
    if ((use.depthRead || use.depthWrite) && target.hasDepth && !state.singleDepthCurrent) {
      copyImage(context, frames, target, commands, frames.copy.resolvePipeline,
                frames.copy.multiDepthSet);
      state.singleDepthCurrent = true;
    }
    // What this draw writes leaves the other pass's copy stale: colour whenever it is used, depth
    // only when written.
    if (use.colour) state.multiCurrent = false;
    if (use.depthWrite) state.multiDepthCurrent = false;
    return commands;
  }
  commands = passCommands(context, frames, target, kind, began);
  if (!commands) return commands;
  // Each copy happens at most once until the single pass draws again and clears the flag.
  if (use.colour && !state.multiCurrent) {
    copyImage(context, frames, target, commands, frames.copy.pipeline, frames.copy.set);
    state.multiCurrent = true;
  }
  if (depth && target.hasDepth && !state.multiDepthCurrent) {
    copyImage(context, frames, target, commands, frames.copy.depthPipeline, frames.copy.depthSet);
    state.multiDepthCurrent = true;
  }
  if (use.colour) state.singleCurrent = false;
  if (use.depthWrite) state.singleDepthCurrent = false;
  return commands;
}

void endRenderPass(Context& context, Frames& frames) {
  // Outside a pass there is nothing to end.
  if (frames.pass == PassKind::kNone) return;
  context.vk.vkCmdEndRenderPass(frames.slots[static_cast<std::size_t>(frames.current)].commands);
  countCalls(context.calls);
  frames.pass = PassKind::kNone;
}

void clearTarget(Context& context, Frames& frames, const RenderTarget& target, bool colour,
                 const float rgba[4], bool depth, float z, const VkRect2D* rects,
                 std::uint32_t rectCount, bool whole) {
  // A depth clear is dropped for a target without depth; with neither aspect left, or no
  // rectangles, nothing is recorded.
  depth = depth && target.hasDepth;
  if ((!colour && !depth) || rectCount == 0) return;
  if (!multisampled(target)) {
    VkCommandBuffer commands = passCommands(context, frames, target, PassKind::kSingle, nullptr);
    if (commands) clearAttachments(context, commands, colour, rgba, depth, z, rects, rectCount);
    return;
  }
  PictureState& state = frames.state;
  // Colour goes where the picture is, the pass being recorded first.
  PassKind kind = frames.pass;
  // Example: recording the multi pass while singleCurrent is true and multiCurrent is false picks
  // the single pass instead. With no pass open, the single pass is picked when it is current, else
  // the multi pass.
  bool current = kind == PassKind::kSingle  ? state.singleCurrent
                 : kind == PassKind::kMulti ? state.multiCurrent
                                            : false;
  if (!current) kind = state.singleCurrent ? PassKind::kSingle : PassKind::kMulti;
  if (colour) {
    // A clear of the whole target replaces the picture: no need to bring it over first.
    VkCommandBuffer commands = whole ? passCommands(context, frames, target, kind, nullptr)
                                     : drawCommands(context, frames, target, kind, {}, nullptr);
    if (!commands) return;
    // Depth is cleared along with colour only for a whole clear; a partial depth clear is recorded
    // separately below. Afterwards only the cleared pass holds the current picture.
    clearAttachments(context, commands, true, rgba, depth && whole, z, rects, rectCount);
    state.singleCurrent = kind == PassKind::kSingle;
    state.multiCurrent = kind == PassKind::kMulti;
  }
  if (!depth) return;
  // A whole depth clear is recorded in one pass and deferred for the other, which passCommands
  // clears when it next begins; both depth images then count as current.
  if (whole) {
    if (!colour) {
      VkCommandBuffer commands = passCommands(context, frames, target, kind, nullptr);
      if (!commands) return;
      clearAttachments(context, commands, false, nullptr, true, z, rects, rectCount);
    }
    // The other pass's depth image takes the same clear when that pass begins.
    state.singleDepthPending = kind == PassKind::kMulti;
    state.multiDepthPending = kind == PassKind::kSingle;
    state.pendingDepth = z;
    state.singleDepthCurrent = true;
    state.multiDepthCurrent = true;
    return;
  }
  // Part of the depth buffer: in the multisampled image, the depth it holds brought in first.
  VkCommandBuffer commands =
      drawCommands(context, frames, target, PassKind::kMulti, {false, true, true}, nullptr);
  if (!commands) return;
  // A partial depth clear always lands in the multisampled depth image, whichever pass last wrote
  // depth.
  clearAttachments(context, commands, false, nullptr, true, z, rects, rectCount);
}

bool readPicture(Context& context, Frames& frames, const RenderTarget& target,
                 std::vector<std::uint8_t>* rgba, std::string* error) {
  // Null only when the wait on the slot failed, reported as a lost device.
  VkCommandBuffer commands = finishPicture(context, frames, target);
  if (!commands) {
    *error = "the Vulkan device is lost";
    return false;
  }
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {target.width, target.height, 1};
  // Buffer row length and image height stay 0, so rows are packed tightly, matching the buffer's
  // width times height times 4 bytes.
  context.vk.vkCmdCopyImageToBuffer(commands, target.colour.image,
                                    VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, frames.readback.buffer, 1,
                                    &region);
  // Makes the copy's writes visible to the host before the fence wait returns and the mapped
  // memory is read.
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
  // No semaphores, and frames.current does not advance: after the wait the same slot is no longer
  // pending, so the next frameCommands call reuses it at once.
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

bool flushFrame(Context& context, Frames& frames, std::string* error) {
  if (!frames.recording) return true;
  endRenderPass(context, frames);
  // Submitting and waiting frees the same slot for the next recording, which begins a new render
  // pass because this one ended.
  VkResult result = submitSlot(context, frames, VK_NULL_HANDLE, VK_NULL_HANDLE);
  if (result != VK_SUCCESS ||
      !waitForSlot(context, frames.slots[static_cast<std::size_t>(frames.current)])) {
    *error = std::string("submitting the frame so far: ") + resultName(result);
    return false;
  }
  return true;
}

bool presentFrame(Context& context, Frames& frames, const RenderTarget& target,
                  std::string* error) {
  // The picture is finished even without a window, so the submit below still runs the frame's
  // commands.
  VkCommandBuffer commands = finishPicture(context, frames, target);
  if (!commands) {
    *error = "the Vulkan device is lost";
    return false;
  }
  std::uint32_t image = 0;
  std::string why;
  // No window, or copyToWindow failing with no text (a zero-size drawable, out of date twice),
  // leaves shown false and ok true: the frame is submitted but not shown.
  bool shown = frames.window && copyToWindow(context, frames, target, commands, &image, &why);
  bool ok = why.empty();
  if (!ok) *error = why;
  FrameSlot& slot = frames.slots[static_cast<std::size_t>(frames.current)];
  // One semaphore per swapchain image, signalled by this submit and waited on by the present.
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
    // Out of date or suboptimal is not a failure: the swapchain is rebuilt before the next
    // acquire.
    if (result == VK_SUBOPTIMAL_KHR || result == VK_ERROR_OUT_OF_DATE_KHR) {
      frames.swapchainStale = true;
    } else if (result != VK_SUCCESS) {
      *error = std::string("presenting the frame: ") + resultName(result);
      ok = false;
    }
  }
  // Done whatever failed above, so the present's own calls fall into the frame just closed, and
  // the next frame records into the next slot.
  frames.current = (frames.current + 1) % kFramesInFlight;
  ++frames.presented;
  closeFrameCount(context.calls);
  return ok;
}

void waitForFrames(Context& context, Frames& frames) {
  // Waits for and resets each pending slot's fence; a failed wait is not reported.
  for (FrameSlot& slot : frames.slots) waitForSlot(context, slot);
}

}  // namespace tolvanne::d3d9::vk
