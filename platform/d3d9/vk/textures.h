// Textures on Vulkan: sampled BGRA8 images (D3DFMT_A8R8G8B8 / X8R8G8B8 texels as they lie
// in memory), their uploads, samplers for D3D9 sampler states, and the descriptor sets
// (set 1) that bind an image with a sampler, made once per pair.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d9/vk/memory.h"
#include "platform/d3d9/vk/pipelines.h"

namespace tolvanne::d3d9::vk {

struct Texture {
  Image image;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t levels = 1;
  // The descriptor set it was last bound with, and its sampler: found again without a search.
  VkSampler lastSampler = VK_NULL_HANDLE;
  VkDescriptorSet lastSet = VK_NULL_HANDLE;
};

// opaque: X8R8G8B8, which samples with alpha 1 whatever its fourth byte holds. The
// texture starts transparent black and is SHADER_READ_ONLY_OPTIMAL between uploads.
bool createTexture(Context& context, std::uint32_t width, std::uint32_t height,
                   std::uint32_t levels, bool opaque, Texture* texture, std::string* error);
void destroyTexture(Context& context, Texture* texture);

// Writes a rectangle of a level from rows of 4-byte texels `pitch` bytes apart, through a
// staging buffer, and waits for it: an upload at load time. Draws recorded and not yet
// submitted see the new texels.
bool uploadTexture(Context& context, Texture& texture, std::uint32_t level, std::uint32_t left,
                   std::uint32_t top, std::uint32_t width, std::uint32_t height, const void* texels,
                   std::uint32_t pitch, std::string* error);

// D3D9 sampler states (D3DTEXF_*, D3DTADDRESS_*, D3DCOLOR border).
struct SamplerKey {
  std::uint32_t minFilter = 1;
  std::uint32_t magFilter = 1;
  std::uint32_t mipFilter = 0;
  std::uint32_t addressU = 1;
  std::uint32_t addressV = 1;
  std::uint32_t addressW = 1;
  std::uint32_t border = 0;
  auto operator<=>(const SamplerKey&) const = default;
};

// Samplers and descriptor sets of (view, sampler) pairs, made on first use.
struct TextureBindings {
  std::map<SamplerKey, VkSampler> samplers;
  std::map<std::pair<VkImageView, VkSampler>, VkDescriptorSet> sets;
  std::vector<VkDescriptorPool> pools;
  std::uint32_t leftInPool = 0;
};

// Null when the device has no room. A border colour other than transparent black, opaque
// black or opaque white takes the nearest of those (Vulkan 1.1 has no others).
VkSampler samplerFor(Context& context, TextureBindings& bindings, const SamplerKey& key);
VkDescriptorSet textureSetFor(Context& context, TextureBindings& bindings,
                              const Pipelines& pipelines, VkImageView view, VkSampler sampler);
// Forgets the sets that use a view (before the texture goes; the device must be idle).
void forgetTextureSets(Context& context, TextureBindings& bindings, VkImageView view);
void destroyTextureBindings(Context& context, TextureBindings* bindings);

}  // namespace tolvanne::d3d9::vk
