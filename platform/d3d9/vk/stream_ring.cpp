/*
 * Sets up a ring buffer with one segment per frame slot and hands out space in it.
 * createStreamRing rounds the segment size up to the alignment and makes one mapped buffer of
 * kFramesInFlight segments. beginRingFrame selects a slot and empties its segment, and
 * allocateInRing bumps an aligned offset within that segment.
 */
#include "platform/d3d9/vk/stream_ring.h"

namespace tolvanne::d3d9::vk {

bool createStreamRing(Context& context, VkDeviceSize segmentSize, VkBufferUsageFlags usage,
                      VkDeviceSize alignment, StreamRing* ring, std::string* error) {
  *ring = StreamRing{};
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
    *error = "a ring's alignment must be a power of two";
    return false;
  }
  // Rounded up so each segment starts aligned; for example, 1000 with alignment 256 becomes 1024.
  segmentSize = (segmentSize + alignment - 1) & ~(alignment - 1);
  if (!createBuffer(context, segmentSize * kFramesInFlight, usage, true, &ring->buffer, error)) {
    return false;
  }
  ring->segmentSize = segmentSize;
  ring->alignment = alignment;
  return true;
}

void destroyStreamRing(Context& context, StreamRing* ring) {
  destroyBuffer(context, &ring->buffer);
  *ring = StreamRing{};
}

void beginRingFrame(StreamRing& ring, int slot) {
  ring.slot = slot;
  ring.used = 0;
}

bool allocateInRing(StreamRing& ring, VkDeviceSize size, VkDeviceSize* offset, void** pointer) {
  VkDeviceSize start = (ring.used + ring.alignment - 1) & ~(ring.alignment - 1);
  // Size is tested alone first, then compared as segmentSize - size, so start + size cannot
  // overflow.
  if (size > ring.segmentSize || start > ring.segmentSize - size) return false;
  ring.used = start + size;
  *offset = ring.segmentSize * static_cast<VkDeviceSize>(ring.slot) + start;
  *pointer = static_cast<std::uint8_t*>(ring.buffer.mapped) + *offset;
  return true;
}

}  // namespace tolvanne::d3d9::vk
