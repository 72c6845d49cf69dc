/*
 * Builds and tears down the back buffer's images, render passes and framebuffers.
 * createRenderTarget first checks the size and sample count against the device. It then makes the
 * single-sample colour image, the optional depth image and their pass; for a multisampled target
 * it adds the multisampled pair and a second pass; last, it clears every image in one one-off
 * command buffer. Both passes load and store their attachments and start and end in attachment
 * layouts, so a frame can move between them without losing what they hold. Any failure hands the
 * half-built target to destroyRenderTarget, which skips null passes and framebuffers and resets
 * the struct to its defaults.
 */
#include "platform/d3d9/vk/render_target.h"

#include <algorithm>
#include <vector>

namespace tolvanne::d3d9::vk {
namespace {

// All zeros, which Vulkan reads as the identity swizzle on every component, so the back buffer's
// views show channels as stored.
constexpr VkComponentMapping kIdentity = {};

// Describes a 2D image with one mip level and one layer, optimal tiling and exclusive sharing.
// Starting UNDEFINED means the first barrier may discard its contents, which the clears in
// clearToStart rely on.
VkImageCreateInfo imageInfo(VkFormat format, std::uint32_t width, std::uint32_t height,
                            VkSampleCountFlagBits samples, VkImageUsageFlags usage) {
  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = format;
  info.extent = {width, height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = samples;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  return info;
}

// A render pass over a colour and (when the target has one) a depth image, both loaded and
// kept, in the layouts of render_target.h.
bool createPass(Context& context, const RenderTarget& target, VkSampleCountFlagBits samples,
                const Image& colourImage, const Image& depthImage, VkRenderPass* pass,
                VkFramebuffer* framebuffer, std::string* error) {
  std::vector<VkAttachmentDescription> attachments;
  VkAttachmentDescription colour{};
  colour.format = kColourFormat;
  colour.samples = samples;
  // LOAD rather than CLEAR or DONT_CARE keeps what the other pass or a transfer left, so a frame
  // that moves between the single-sample and multisampled passes keeps its picture.
  colour.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
  colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  colour.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  colour.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // Initial and final layouts are equal, so the pass makes no layout transition. The image must
  // already be COLOR_ATTACHMENT_OPTIMAL when the pass begins, as clearColourImage leaves it.
  colour.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  colour.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  attachments.push_back(colour);
  VkAttachmentReference colourReference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  // Index 1 is valid only when the depth description is pushed below; without depth this reference
  // is never handed to the subpass.
  VkAttachmentReference depthReference{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
  if (target.hasDepth) {
    // Copied from the colour description so it shares the sample count and load/store ops; the
    // stencil ops stay DONT_CARE.
    VkAttachmentDescription depth = colour;
    depth.format = kDepthFormat;
    depth.initialLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    depth.finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    attachments.push_back(depth);
  }
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &colourReference;
  subpass.pDepthStencilAttachment = target.hasDepth ? &depthReference : nullptr;

  // Before: attachment writes of the passes before, and transfers (clears, resolves, copies)
  // and reads by shaders of the images. After: the same, for what follows.
  constexpr VkPipelineStageFlags kAttachmentStages = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                                                     VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                                                     VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
  constexpr VkAccessFlags kAttachmentAccess =
      VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
      VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
  // Entry 0 orders earlier work before the subpass, and entry 1 orders the subpass before later
  // work. With EXTERNAL on one side, each acts as a barrier at the pass boundary.
  VkSubpassDependency dependencies[2] = {};
  dependencies[0].srcSubpass = VK_SUBPASS_EXTERNAL;
  dependencies[0].dstSubpass = 0;
  dependencies[0].srcStageMask =
      kAttachmentStages | VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
  dependencies[0].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                                  VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT |
                                  VK_ACCESS_TRANSFER_WRITE_BIT;
  dependencies[0].dstStageMask = kAttachmentStages | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
  dependencies[0].dstAccessMask = kAttachmentAccess | VK_ACCESS_SHADER_READ_BIT;
  dependencies[1].srcSubpass = 0;
  dependencies[1].dstSubpass = VK_SUBPASS_EXTERNAL;
  dependencies[1].srcStageMask = kAttachmentStages;
  dependencies[1].srcAccessMask =
      VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
  dependencies[1].dstStageMask =
      kAttachmentStages | VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
  dependencies[1].dstAccessMask =
      kAttachmentAccess | VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;

  VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
  info.attachmentCount = static_cast<std::uint32_t>(attachments.size());
  info.pAttachments = attachments.data();
  info.subpassCount = 1;
  info.pSubpasses = &subpass;
  info.dependencyCount = 2;
  info.pDependencies = dependencies;
  VkResult result = context.vk.vkCreateRenderPass(context.device, &info, nullptr, pass);
  countCalls(context.calls);
  // Nulling the output lets destroyRenderTarget skip it. When the framebuffer fails later, the
  // pass already made stays in *pass for that cleanup.
  if (result != VK_SUCCESS) {
    *pass = VK_NULL_HANDLE;
    *error = std::string("the render pass: ") + resultName(result);
    return false;
  }

  // Views go in the same order as the attachment descriptions: colour at index 0, depth at index
  // 1.
  std::vector<VkImageView> views = {colourImage.view};
  if (target.hasDepth) views.push_back(depthImage.view);
  VkFramebufferCreateInfo buffer{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
  buffer.renderPass = *pass;
  buffer.attachmentCount = static_cast<std::uint32_t>(views.size());
  buffer.pAttachments = views.data();
  // The size is taken from the target, so both images must have been made at target.width by
  // target.height.
  buffer.width = target.width;
  buffer.height = target.height;
  buffer.layers = 1;
  result = context.vk.vkCreateFramebuffer(context.device, &buffer, nullptr, framebuffer);
  countCalls(context.calls);
  if (result != VK_SUCCESS) {
    *framebuffer = VK_NULL_HANDLE;
    *error = std::string("the framebuffer: ") + resultName(result);
    return false;
  }
  return true;
}

// Clears to all zeros, which is black with alpha 0. The first barrier, from UNDEFINED, drops any
// earlier contents. The second makes the clear visible to colour attachment reads and writes and
// leaves the layout that both passes expect.
void clearColourImage(Context& context, VkCommandBuffer commands, VkImage image) {
  const VkClearColorValue black = {};
  const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  imageBarrier(context, commands, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0,
               VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
  context.vk.vkCmdClearColorImage(commands, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1,
                                  &range);
  countCalls(context.calls);
  imageBarrier(context, commands, image, VK_IMAGE_ASPECT_COLOR_BIT,
               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
               VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
               VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
               VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
}

// Like clearColourImage, but for depth. The value 1.0 is the far plane, and the image ends
// DEPTH_STENCIL_ATTACHMENT_OPTIMAL, the layout the passes load from.
void clearDepthImage(Context& context, VkCommandBuffer commands, VkImage image) {
  const VkClearDepthStencilValue far = {1.0f, 0};
  const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
  imageBarrier(context, commands, image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0,
               VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
  context.vk.vkCmdClearDepthStencilImage(commands, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                         &far, 1, &range);
  countCalls(context.calls);
  imageBarrier(
      context, commands, image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
      VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT,
      VK_ACCESS_TRANSFER_WRITE_BIT,
      VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
      VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT);
}

// Black with alpha 0 and depth 1, in the layouts of render_target.h.
bool clearToStart(Context& context, const RenderTarget& target, std::string* error) {
  // One command buffer records every clear, so the whole target is set up in a single submission.
  VkCommandBuffer commands = beginOneOff(context);
  if (!commands) {
    *error = "no Vulkan command buffer to clear the back buffer";
    return false;
  }
  clearColourImage(context, commands, target.colour.image);
  if (target.hasDepth) clearDepthImage(context, commands, target.depth.image);
  // The multisampled images exist only in this case, so they are cleared only here.
  if (multisampled(target)) {
    clearColourImage(context, commands, target.multiColour.image);
    if (target.hasDepth) clearDepthImage(context, commands, target.multiDepth.image);
  }
  // On failure submitOneOff fills *error; createRenderTarget then destroys the target.
  return submitOneOff(context, commands, error);
}

}  // namespace

bool createRenderTarget(Context& context, std::uint32_t width, std::uint32_t height, int samples,
                        bool depth, RenderTarget* target, std::string* error) {
  *target = RenderTarget{};
  // The target was reset just above, so on any early return below it holds only defaults and needs
  // no destroy.
  const auto& limits = context.properties.limits;
  // Zero sizes are refused, as are sizes above the device's framebuffer limits; for example, 8192
  // x 100 fails on a device whose maxFramebufferWidth is 4096.
  if (width == 0 || height == 0 || width > limits.maxFramebufferWidth ||
      height > limits.maxFramebufferHeight) {
    *error = "a back buffer of " + std::to_string(width) + " x " + std::to_string(height) +
             " does not fit the Vulkan device";
    return false;
  }
  // Counts of 0 and 1 skip this check and mean one sample. Any other count must appear in
  // context.sampleCounts; for example, 4 passes only when the device listed 4.
  if (samples > 1 && std::find(context.sampleCounts.begin(), context.sampleCounts.end(), samples) ==
                         context.sampleCounts.end()) {
    *error = std::to_string(samples) + " samples are not offered by the Vulkan device";
    return false;
  }
  target->width = width;
  target->height = height;
  // Vulkan's sample-count bits equal the counts themselves (VK_SAMPLE_COUNT_4_BIT is 4), so the
  // checked int is cast directly.
  target->samples =
      samples > 1 ? static_cast<VkSampleCountFlagBits>(samples) : VK_SAMPLE_COUNT_1_BIT;
  target->hasDepth = depth;
  // Besides being an attachment, the single-sample colour image is read and written by transfers
  // and sampled by shaders.
  const VkImageUsageFlags colourUsage =
      VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
      VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  const VkImageUsageFlags depthUsage =
      VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  // Each later step runs only if every step before it succeeded; ok carries the first failure to
  // the single cleanup at the end, and *error keeps that step's message.
  bool ok = createImage(context,
                        imageInfo(kColourFormat, width, height, VK_SAMPLE_COUNT_1_BIT, colourUsage),
                        VK_IMAGE_ASPECT_COLOR_BIT, kIdentity, &target->colour, error);
  if (ok && depth) {
    // A multisampled target copies it into every sample (frames.h).
    VkImageUsageFlags usage = depthUsage;
    if (multisampled(*target)) usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
    ok = createImage(context, imageInfo(kDepthFormat, width, height, VK_SAMPLE_COUNT_1_BIT, usage),
                     VK_IMAGE_ASPECT_DEPTH_BIT, kIdentity, &target->depth, error);
  }
  // The single-sample pass is made for every target; a multisampled target gets its second pass
  // beside it.
  ok = ok && createPass(context, *target, VK_SAMPLE_COUNT_1_BIT, target->colour, target->depth,
                        &target->singlePass, &target->singleFramebuffer, error);
  if (ok && multisampled(*target)) {
    // Unlike the single-sample colour image, this one has no SAMPLED usage: it is only rendered
    // into and used by transfers.
    ok = createImage(
        context,
        imageInfo(kColourFormat, width, height, target->samples,
                  VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                      VK_IMAGE_USAGE_TRANSFER_DST_BIT),
        VK_IMAGE_ASPECT_COLOR_BIT, kIdentity, &target->multiColour, error);
    if (ok && depth) {
      // Its first sample is resolved into the single-sample depth image (frames.h).
      ok = createImage(context,
                       imageInfo(kDepthFormat, width, height, target->samples,
                                 depthUsage | VK_IMAGE_USAGE_SAMPLED_BIT),
                       VK_IMAGE_ASPECT_DEPTH_BIT, kIdentity, &target->multiDepth, error);
    }
    ok = ok && createPass(context, *target, target->samples, target->multiColour,
                          target->multiDepth, &target->multiPass, &target->multiFramebuffer, error);
  }
  // Clearing comes last because it needs every image to exist.
  ok = ok && clearToStart(context, *target, error);
  // A partially built target is handed over as is; null passes and framebuffers are skipped there.
  if (!ok) destroyRenderTarget(context, target);
  return ok;
}

// Framebuffers go first, then the passes they were made with, then the images whose views they
// used; the struct is then reset to its defaults.
void destroyRenderTarget(Context& context, RenderTarget* target) {
  for (VkFramebuffer framebuffer : {target->singleFramebuffer, target->multiFramebuffer}) {
    if (framebuffer) context.vk.vkDestroyFramebuffer(context.device, framebuffer, nullptr);
  }
  for (VkRenderPass pass : {target->singlePass, target->multiPass}) {
    if (pass) context.vk.vkDestroyRenderPass(context.device, pass, nullptr);
  }
  countCalls(context.calls, 4);
  destroyImage(context, &target->colour);
  destroyImage(context, &target->depth);
  destroyImage(context, &target->multiColour);
  destroyImage(context, &target->multiDepth);
  *target = RenderTarget{};
}

}  // namespace tolvanne::d3d9::vk
