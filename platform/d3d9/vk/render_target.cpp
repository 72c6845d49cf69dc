#include "platform/d3d9/vk/render_target.h"

#include <algorithm>
#include <vector>

namespace tolvanne::d3d9::vk {
namespace {

constexpr VkComponentMapping kIdentity = {};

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

bool createRenderPass(Context& context, RenderTarget* target, std::string* error) {
  bool multisampled = target->samples > VK_SAMPLE_COUNT_1_BIT;
  std::vector<VkAttachmentDescription> attachments;
  VkAttachmentDescription colour{};
  colour.format = kColourFormat;
  colour.samples = target->samples;
  colour.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
  colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  colour.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  colour.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  colour.initialLayout = multisampled ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL
                                      : VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  colour.finalLayout = colour.initialLayout;
  attachments.push_back(colour);
  VkAttachmentReference colourReference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkAttachmentReference depthReference{VK_ATTACHMENT_UNUSED,
                                       VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
  VkAttachmentReference resolveReference{VK_ATTACHMENT_UNUSED,
                                         VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  if (target->hasDepth) {
    VkAttachmentDescription depth = colour;
    depth.format = kDepthFormat;
    depth.initialLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    depth.finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    depthReference.attachment = static_cast<std::uint32_t>(attachments.size());
    attachments.push_back(depth);
  }
  if (multisampled) {
    // Every pixel is written by the resolve: what the image held before does not matter.
    VkAttachmentDescription resolve = colour;
    resolve.samples = VK_SAMPLE_COUNT_1_BIT;
    resolve.loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    resolve.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    resolve.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    resolveReference.attachment = static_cast<std::uint32_t>(attachments.size());
    attachments.push_back(resolve);
  }
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &colourReference;
  subpass.pResolveAttachments = multisampled ? &resolveReference : nullptr;
  subpass.pDepthStencilAttachment = target->hasDepth ? &depthReference : nullptr;

  // Before: the previous pass's attachment writes and the copies out of the picture.
  // After: the copies out of the picture and the next pass.
  constexpr VkPipelineStageFlags kAttachmentStages = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                                                     VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                                                     VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
  constexpr VkAccessFlags kAttachmentAccess =
      VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
      VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
  VkSubpassDependency dependencies[2] = {};
  dependencies[0].srcSubpass = VK_SUBPASS_EXTERNAL;
  dependencies[0].dstSubpass = 0;
  dependencies[0].srcStageMask = kAttachmentStages | VK_PIPELINE_STAGE_TRANSFER_BIT;
  dependencies[0].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                                  VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT |
                                  VK_ACCESS_TRANSFER_WRITE_BIT;
  dependencies[0].dstStageMask = kAttachmentStages;
  dependencies[0].dstAccessMask = kAttachmentAccess;
  dependencies[1].srcSubpass = 0;
  dependencies[1].dstSubpass = VK_SUBPASS_EXTERNAL;
  dependencies[1].srcStageMask = kAttachmentStages;
  dependencies[1].srcAccessMask =
      VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
  dependencies[1].dstStageMask = kAttachmentStages | VK_PIPELINE_STAGE_TRANSFER_BIT;
  dependencies[1].dstAccessMask = kAttachmentAccess | VK_ACCESS_TRANSFER_READ_BIT;

  VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
  info.attachmentCount = static_cast<std::uint32_t>(attachments.size());
  info.pAttachments = attachments.data();
  info.subpassCount = 1;
  info.pSubpasses = &subpass;
  info.dependencyCount = 2;
  info.pDependencies = dependencies;
  VkResult result =
      context.vk.vkCreateRenderPass(context.device, &info, nullptr, &target->renderPass);
  countCalls(context.calls);
  if (result != VK_SUCCESS) {
    target->renderPass = VK_NULL_HANDLE;
    *error = std::string("the render pass: ") + resultName(result);
    return false;
  }

  std::vector<VkImageView> views = {target->colour.view};
  if (target->hasDepth) views.push_back(target->depth.view);
  if (multisampled) views.push_back(target->resolve.view);
  VkFramebufferCreateInfo framebuffer{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
  framebuffer.renderPass = target->renderPass;
  framebuffer.attachmentCount = static_cast<std::uint32_t>(views.size());
  framebuffer.pAttachments = views.data();
  framebuffer.width = target->width;
  framebuffer.height = target->height;
  framebuffer.layers = 1;
  result =
      context.vk.vkCreateFramebuffer(context.device, &framebuffer, nullptr, &target->framebuffer);
  countCalls(context.calls);
  if (result != VK_SUCCESS) {
    target->framebuffer = VK_NULL_HANDLE;
    *error = std::string("the framebuffer: ") + resultName(result);
    return false;
  }
  return true;
}

// Black with alpha 0 and depth 1, then the layouts of render_target.h.
bool clearToStart(Context& context, const RenderTarget& target, std::string* error) {
  VkCommandBuffer commands = beginOneOff(context);
  if (!commands) {
    *error = "no Vulkan command buffer to clear the back buffer";
    return false;
  }
  const VkClearColorValue black = {};
  const VkImageSubresourceRange colourRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  bool multisampled = target.samples > VK_SAMPLE_COUNT_1_BIT;
  std::vector<VkImage> colours = {target.colour.image};
  if (multisampled) colours.push_back(target.resolve.image);
  for (VkImage image : colours) {
    imageBarrier(context, commands, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0,
                 VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
    context.vk.vkCmdClearColorImage(commands, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black,
                                    1, &colourRange);
    bool attachment = multisampled && image == target.colour.image;
    imageBarrier(context, commands, image, VK_IMAGE_ASPECT_COLOR_BIT,
                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                 attachment ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL
                            : VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                 VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                 VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                 VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_READ_BIT |
                     VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
    countCalls(context.calls);
  }
  if (target.hasDepth) {
    const VkClearDepthStencilValue far = {1.0f, 0};
    const VkImageSubresourceRange depthRange = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
    imageBarrier(context, commands, target.depth.image, VK_IMAGE_ASPECT_DEPTH_BIT,
                 VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                 VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT,
                 VK_ACCESS_TRANSFER_WRITE_BIT);
    context.vk.vkCmdClearDepthStencilImage(
        commands, target.depth.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &far, 1, &depthRange);
    imageBarrier(
        context, commands, target.depth.image, VK_IMAGE_ASPECT_DEPTH_BIT,
        VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
        VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
        VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
        VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT);
    countCalls(context.calls);
  }
  return submitOneOff(context, commands, error);
}

}  // namespace

bool createRenderTarget(Context& context, std::uint32_t width, std::uint32_t height, int samples,
                        bool depth, RenderTarget* target, std::string* error) {
  *target = RenderTarget{};
  const auto& limits = context.properties.limits;
  if (width == 0 || height == 0 || width > limits.maxFramebufferWidth ||
      height > limits.maxFramebufferHeight) {
    *error = "a back buffer of " + std::to_string(width) + " x " + std::to_string(height) +
             " does not fit the Vulkan device";
    return false;
  }
  if (samples > 1 && std::find(context.sampleCounts.begin(), context.sampleCounts.end(), samples) ==
                         context.sampleCounts.end()) {
    *error = std::to_string(samples) + " samples are not offered by the Vulkan device";
    return false;
  }
  target->width = width;
  target->height = height;
  target->samples =
      samples > 1 ? static_cast<VkSampleCountFlagBits>(samples) : VK_SAMPLE_COUNT_1_BIT;
  target->hasDepth = depth;
  bool multisampled = samples > 1;
  VkImageUsageFlags colourUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                  VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                  (multisampled ? 0 : VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
  bool ok =
      createImage(context, imageInfo(kColourFormat, width, height, target->samples, colourUsage),
                  VK_IMAGE_ASPECT_COLOR_BIT, kIdentity, &target->colour, error);
  if (ok && multisampled) {
    ok = createImage(
        context,
        imageInfo(kColourFormat, width, height, VK_SAMPLE_COUNT_1_BIT,
                  VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                      VK_IMAGE_USAGE_TRANSFER_DST_BIT),
        VK_IMAGE_ASPECT_COLOR_BIT, kIdentity, &target->resolve, error);
  }
  if (ok && depth) {
    ok = createImage(
        context,
        imageInfo(kDepthFormat, width, height, target->samples,
                  VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT),
        VK_IMAGE_ASPECT_DEPTH_BIT, kIdentity, &target->depth, error);
  }
  ok = ok && createRenderPass(context, target, error) && clearToStart(context, *target, error);
  if (!ok) destroyRenderTarget(context, target);
  return ok;
}

void destroyRenderTarget(Context& context, RenderTarget* target) {
  if (target->framebuffer) {
    context.vk.vkDestroyFramebuffer(context.device, target->framebuffer, nullptr);
  }
  if (target->renderPass) {
    context.vk.vkDestroyRenderPass(context.device, target->renderPass, nullptr);
  }
  countCalls(context.calls, 2);
  destroyImage(context, &target->colour);
  destroyImage(context, &target->resolve);
  destroyImage(context, &target->depth);
  *target = RenderTarget{};
}

}  // namespace tolvanne::d3d9::vk
