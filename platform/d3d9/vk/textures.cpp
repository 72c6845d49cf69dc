/*
 * Backs Direct3D 9 textures and their sampler state with Vulkan objects. createTexture makes a
 * BGRA8 image with the requested mip levels, clears every level to zero and leaves it
 * SHADER_READ_ONLY_OPTIMAL. uploadTexture copies a rectangle through a temporary staging buffer,
 * expecting that layout and returning the image to it. samplerFor and textureSetFor cache samplers
 * by their Direct3D key, and descriptor sets by view and sampler pair, in a TextureBindings.
 * forgetTextureSets prunes those sets for one view, and destroyTextureBindings frees everything.
 */
#include "platform/d3d9/vk/textures.h"

#include <cstring>

#include "platform/d3d9/d3d9.h"

namespace tolvanne::d3d9::vk {
namespace {

// The number of descriptor sets in each pool. A new pool is added when the newest one runs out,
// and pools are freed only all together.
constexpr std::uint32_t kSetsPerPool = 64;

// Only LINEAR maps to a linear filter; every other Direct3D value samples nearest.
VkFilter filterOf(std::uint32_t filter) {
  return filter == D3DTEXF_LINEAR ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
}

// WRAP and any value not listed here fall back to REPEAT.
VkSamplerAddressMode addressOf(std::uint32_t address) {
  switch (address) {
    case D3DTADDRESS_MIRROR:
      return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
      return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
      return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    default:
      return VK_SAMPLER_ADDRESS_MODE_REPEAT;
  }
}

// Vulkan has only fixed border colours, so the Direct3D ARGB colour is reduced to one of three by
// its alpha, then its brightness. For example, 0x80C0C0C0 has alpha 128 and a channel sum of 576,
// which is at least 384, giving opaque white; 0xFF202020 sums to 96, giving opaque black.
VkBorderColor borderOf(std::uint32_t colour) {
  std::uint32_t alpha = colour >> 24;
  if (alpha < 128) return VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
  std::uint32_t sum = ((colour >> 16) & 0xFF) + ((colour >> 8) & 0xFF) + (colour & 0xFF);
  return sum < 3 * 128 ? VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK : VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
}

}  // namespace

bool createTexture(Context& context, std::uint32_t width, std::uint32_t height,
                   std::uint32_t levels, bool opaque, Texture* texture, std::string* error) {
  *texture = Texture{};
  std::uint32_t largest = context.properties.limits.maxImageDimension2D;
  // A zero width, height or level count is refused, as is any side over maxImageDimension2D.
  if (width == 0 || height == 0 || width > largest || height > largest || levels == 0) {
    *error = "a texture of " + std::to_string(width) + " x " + std::to_string(height) +
             " does not fit the Vulkan device (at most " + std::to_string(largest) + ")";
    return false;
  }
  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.imageType = VK_IMAGE_TYPE_2D;
  // Texels are stored as B, G, R, A bytes, and uploads copy them unchanged.
  info.format = VK_FORMAT_B8G8R8A8_UNORM;
  info.extent = {width, height, 1};
  info.mipLevels = levels;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkComponentMapping components{};
  // For an opaque texture, the view reads alpha as 1 whatever the stored byte holds.
  if (opaque) components.a = VK_COMPONENT_SWIZZLE_ONE;
  if (!createImage(context, info, VK_IMAGE_ASPECT_COLOR_BIT, components, &texture->image, error)) {
    return false;
  }
  texture->width = width;
  texture->height = height;
  texture->levels = levels;
  VkCommandBuffer commands = beginOneOff(context);
  if (commands) {
    const VkClearColorValue clear = {};
    // The range covers every mip level, so none is left undefined.
    const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, levels, 0, 1};
    imageBarrier(context, commands, texture->image.image, VK_IMAGE_ASPECT_COLOR_BIT,
                 VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                 VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT,
                 VK_ACCESS_TRANSFER_WRITE_BIT);
    context.vk.vkCmdClearColorImage(commands, texture->image.image,
                                    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &clear, 1, &range);
    imageBarrier(context, commands, texture->image.image, VK_IMAGE_ASPECT_COLOR_BIT,
                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                 VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                 VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT);
    countCalls(context.calls);
  }
  // On failure the image is destroyed and the Texture reset, so the caller gets an empty one.
  if (!submitOneOff(context, commands, error)) {
    destroyTexture(context, texture);
    return false;
  }
  return true;
}

void destroyTexture(Context& context, Texture* texture) {
  destroyImage(context, &texture->image);
  *texture = Texture{};
}

bool uploadTexture(Context& context, Texture& texture, std::uint32_t level, std::uint32_t left,
                   std::uint32_t top, std::uint32_t width, std::uint32_t height, const void* texels,
                   std::uint32_t pitch, std::string* error) {
  // Each level halves the size and stops at 1; for example, a 100 x 30 texture is 3 x 1 at level
  // 5.
  std::uint32_t levelWidth = std::max(1u, texture.width >> level);
  std::uint32_t levelHeight = std::max(1u, texture.height >> level);
  // pitch may be larger than width * 4 (padded rows) but not smaller, because each row reads width
  // * 4 bytes from it.
  if (level >= texture.levels || width == 0 || height == 0 || left + width > levelWidth ||
      top + height > levelHeight || pitch < width * 4) {
    *error = "an upload outside the texture's level";
    return false;
  }
  Buffer staging;
  // The staging buffer is tightly packed: rows at the caller's pitch are compacted to width * 4
  // bytes each, which matches the region's zero bufferRowLength.
  if (!createBuffer(context, VkDeviceSize(width) * height * 4, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                    true, &staging, error)) {
    return false;
  }
  for (std::uint32_t row = 0; row < height; ++row) {
    std::memcpy(static_cast<std::uint8_t*>(staging.mapped) + std::size_t(row) * width * 4,
                static_cast<const std::uint8_t*>(texels) + std::size_t(row) * pitch,
                std::size_t(width) * 4);
  }
  VkCommandBuffer commands = beginOneOff(context);
  if (commands) {
    // The whole image is assumed to be SHADER_READ_ONLY_OPTIMAL, the layout createTexture and each
    // upload leave it in.
    imageBarrier(context, commands, texture.image.image, VK_IMAGE_ASPECT_COLOR_BIT,
                 VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                 VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT,
                 VK_ACCESS_TRANSFER_WRITE_BIT);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, 1};
    region.imageOffset = {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), 0};
    region.imageExtent = {width, height, 1};
    context.vk.vkCmdCopyBufferToImage(commands, staging.buffer, texture.image.image,
                                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    imageBarrier(context, commands, texture.image.image, VK_IMAGE_ASPECT_COLOR_BIT,
                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                 VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                 VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT);
    countCalls(context.calls);
  }
  bool ok = submitOneOff(context, commands, error);
  // The staging buffer is destroyed after the submission, whether it succeeded or failed.
  destroyBuffer(context, &staging);
  return ok;
}

// At most one sampler is made per distinct key. A failed creation is not cached, so the next call
// with that key tries again.
VkSampler samplerFor(Context& context, TextureBindings& bindings, const SamplerKey& key) {
  auto found = bindings.samplers.find(key);
  if (found != bindings.samplers.end()) return found->second;
  VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  info.magFilter = filterOf(key.magFilter);
  info.minFilter = filterOf(key.minFilter);
  info.mipmapMode = key.mipFilter == D3DTEXF_LINEAR ? VK_SAMPLER_MIPMAP_MODE_LINEAR
                                                    : VK_SAMPLER_MIPMAP_MODE_NEAREST;
  info.addressModeU = addressOf(key.addressU);
  info.addressModeV = addressOf(key.addressV);
  info.addressModeW = addressOf(key.addressW);
  // Without mip filtering only level 0 is sampled, as GL's non-mipmap filters do.
  info.maxLod = key.mipFilter == D3DTEXF_NONE ? 0.0f : VK_LOD_CLAMP_NONE;
  info.borderColor = borderOf(key.border);
  VkSampler sampler = VK_NULL_HANDLE;
  VkResult result = context.vk.vkCreateSampler(context.device, &info, nullptr, &sampler);
  countCalls(context.calls);
  if (result != VK_SUCCESS) return VK_NULL_HANDLE;
  bindings.samplers.emplace(key, sampler);
  return sampler;
}

// Sets come only from the newest pool. When it has none left, a new pool of kSetsPerPool sets is
// made first.
VkDescriptorSet textureSetFor(Context& context, TextureBindings& bindings,
                              const Pipelines& pipelines, VkImageView view, VkSampler sampler) {
  auto found = bindings.sets.find({view, sampler});
  if (found != bindings.sets.end()) return found->second;
  if (bindings.leftInPool == 0) {
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kSetsPerPool};
    VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    info.maxSets = kSetsPerPool;
    info.poolSizeCount = 1;
    info.pPoolSizes = &size;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    countCalls(context.calls);
    if (context.vk.vkCreateDescriptorPool(context.device, &info, nullptr, &pool) != VK_SUCCESS) {
      return VK_NULL_HANDLE;
    }
    bindings.pools.push_back(pool);
    bindings.leftInPool = kSetsPerPool;
  }
  VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  allocate.descriptorPool = bindings.pools.back();
  allocate.descriptorSetCount = 1;
  allocate.pSetLayouts = &pipelines.textureSetLayout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  countCalls(context.calls, 2);
  if (context.vk.vkAllocateDescriptorSets(context.device, &allocate, &set) != VK_SUCCESS) {
    // Zeroing the count makes the next call create a fresh pool instead of retrying the one that
    // failed.
    bindings.leftInPool = 0;
    return VK_NULL_HANDLE;
  }
  --bindings.leftInPool;
  // The layout given here must match the texture's layout when it is drawn:
  // SHADER_READ_ONLY_OPTIMAL, as createTexture and uploadTexture leave it.
  VkDescriptorImageInfo image{sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
  write.dstSet = set;
  write.dstBinding = 0;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  write.pImageInfo = &image;
  context.vk.vkUpdateDescriptorSets(context.device, 1, &write, 0, nullptr);
  bindings.sets.emplace(std::make_pair(view, sampler), set);
  return set;
}

void forgetTextureSets(Context&, TextureBindings& bindings, VkImageView view) {
  // The sets stay allocated in their pools until the pools go; a texture is released
  // rarely (at the end of the run).
  for (auto entry = bindings.sets.begin(); entry != bindings.sets.end();) {
    // erase returns the entry that follows, so the loop visits each entry once while removing
    // those for this view.
    entry = entry->first.first == view ? bindings.sets.erase(entry) : std::next(entry);
  }
}

// Destroying a pool frees every set in it, so sets are not freed one by one.
void destroyTextureBindings(Context& context, TextureBindings* bindings) {
  for (auto& entry : bindings->samplers) {
    context.vk.vkDestroySampler(context.device, entry.second, nullptr);
  }
  for (VkDescriptorPool pool : bindings->pools) {
    context.vk.vkDestroyDescriptorPool(context.device, pool, nullptr);
  }
  *bindings = TextureBindings{};
}

}  // namespace tolvanne::d3d9::vk
