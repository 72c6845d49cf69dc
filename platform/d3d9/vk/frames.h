// Frames on Vulkan: recording into the render target, at most two frames in flight (a
// fence per frame slot), presentation into the window's swapchain or, with no window
// (the offscreen video driver), into nothing but the render target itself, and reading
// the finished picture back.
//
// A frame is recorded into its slot's command buffer from the first command after the
// previous present until the next present, which submits it. Starting a slot waits for
// the frame that used it before (the frame before last), as a swap chain would.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/vk/memory.h"
#include "platform/d3d9/vk/render_target.h"
#include "platform/d3d9/vk/swapchain.h"

namespace tolvanne::d3d9::vk {

constexpr int kFramesInFlight = 2;

struct FrameSlot {
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer commands = VK_NULL_HANDLE;
  VkFence done = VK_NULL_HANDLE;  // signalled when the slot's submitted work has finished
  VkSemaphore acquired = VK_NULL_HANDLE;
  bool pending = false;  // submitted and not yet waited for
};

struct Frames {
  std::array<FrameSlot, kFramesInFlight> slots{};
  int current = 0;  // the slot being recorded, or the next one to be
  bool recording = false;
  bool inRenderPass = false;
  SDL_Window* window = nullptr;  // null: no presentation
  Swapchain swapchain;
  bool swapchainStale = false;
  Buffer readback;              // the picture's bytes, host-visible
  std::uint64_t presented = 0;  // frames submitted by presentFrame
};

bool createFrames(Context& context, const RenderTarget& target, SDL_Window* window, Frames* frames,
                  std::string* error);
// Waits for the device first.
void destroyFrames(Context& context, Frames* frames);

// The current frame's command buffer, recording, outside the render pass. *began is set
// when this call started the slot's recording: the slot's previous work has finished, so
// what it used (its part of a uniform ring) may be written again. Null when the device is lost.
VkCommandBuffer frameCommands(Context& context, Frames& frames, bool* began = nullptr);

// The current frame's command buffer inside the target's render pass.
VkCommandBuffer renderPassCommands(Context& context, Frames& frames, const RenderTarget& target,
                                   bool* began = nullptr);
void endRenderPass(Context& context, Frames& frames);

// Clears colour (r, g, b, a in 0..1) and/or depth within the rectangles (pixels, origin top
// left), inside the render pass.
void clearTarget(Context& context, Frames& frames, const RenderTarget& target, bool colour,
                 const float rgba[4], bool depth, float z, const VkRect2D* rects,
                 std::uint32_t rectCount);

// The picture as it stands, RGBA8, rows top first: what was recorded is submitted and
// waited for; the frame then goes on recording in the same slot.
bool readPicture(Context& context, Frames& frames, const RenderTarget& target,
                 std::vector<std::uint8_t>* rgba, std::string* error);

// Ends the frame: the picture is copied into the window's next image (scaled to the window)
// and presented, when there is a window; the frame is submitted and the next slot becomes
// current. The call counter's frame is closed.
bool presentFrame(Context& context, Frames& frames, const RenderTarget& target, std::string* error);

// Waits for every submitted frame.
void waitForFrames(Context& context, Frames& frames);

}  // namespace tolvanne::d3d9::vk
