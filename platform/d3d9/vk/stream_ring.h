// A ring of host-visible memory for what changes from draw to draw: the effect's uniform
// block, the vertices of DrawPrimitiveUP. One buffer, allocated once, split into one
// segment per frame slot; a frame writes only into its slot's segment, which is reused
// when the slot starts its next frame (its previous frame then having finished). No
// allocation per draw or per frame.
#pragma once

#include <array>
#include <string>

#include "platform/d3d9/vk/frames.h"

namespace tolvanne::d3d9::vk {

struct StreamRing {
  Buffer buffer;
  VkDeviceSize segmentSize = 0;
  VkDeviceSize alignment = 1;  // of every allocation's offset
  int slot = 0;                // the segment being written
  VkDeviceSize used = 0;       // bytes of it handed out
};

// segmentSize bytes per frame slot; offsets aligned to `alignment` (a power of two).
bool createStreamRing(Context& context, VkDeviceSize segmentSize, VkBufferUsageFlags usage,
                      VkDeviceSize alignment, StreamRing* ring, std::string* error);
void destroyStreamRing(Context& context, StreamRing* ring);

// The slot's previous frame has finished: its segment is written from the start again.
void beginRingFrame(StreamRing& ring, int slot);

// Room for `size` bytes in the current segment: its offset in the buffer and where to
// write it. False when the segment is full; the caller then waits for the frame so far
// (a readback-style flush) and begins the ring frame again.
bool allocateInRing(StreamRing& ring, VkDeviceSize size, VkDeviceSize* offset, void** pointer);

}  // namespace tolvanne::d3d9::vk
