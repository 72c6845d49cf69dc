// Frames on Vulkan: recording into the render target, where the picture lives between
// its single-sample and its multisampled images, at most two frames in flight (a fence
// per frame slot), presentation into the window's swapchain or, with no window (the
// offscreen video driver), into nothing but the render target itself, and reading the
// finished picture back.
//
// A frame is recorded into its slot's command buffer from the first command after the
// previous present until the next present, which submits it. Starting a slot waits for
// the frame that used it before (the frame before last), as a swap chain would.
//
// Multisampled targets. Vulkan cannot switch multisampling off inside a render pass, and
// D3D9 draws with D3DRS_MULTISAMPLEANTIALIAS off take the pixel centre's coverage for every
// sample. So such draws go to the single-sample images and the others to the multisampled
// ones, and the picture follows: before a draw in the single-sample image the multisampled
// one is resolved into it (when it holds draws the other lacks); before a draw in the
// multisampled image the single-sample picture is copied into every sample (when it holds
// draws the other lacks). With every sample of a pixel equal, which holds after a clear and
// for as long as only draws without multisampling follow, both are exact: blending over the
// resolved colour is what the per-sample blends resolve to. A draw with multisampling
// after a resolve starts from the resolved colours. Depth moves the same way: into every
// sample, exact while the single-sample depth holds it (after a clear of the whole buffer,
// and while only draws without multisampling write it); out of the samples by taking each
// pixel's first sample, which differs from a per-sample test only where draws with
// multisampling left a pixel's samples at different depths.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/render_mapping.h"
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

// Where the picture and its depth are, on a multisampled target.
struct PictureState {
  bool singleCurrent = true;       // the single-sample colour image holds the picture
  bool multiCurrent = true;        // the multisampled one holds it
  bool singleDepthCurrent = true;  // the single-sample depth image holds the depth
  bool multiDepthCurrent = true;   // the multisampled one holds it
  // Clears of the whole depth buffer that the other pass's depth image still lacks.
  bool singleDepthPending = false;
  bool multiDepthPending = false;
  float pendingDepth = 1.0f;
  VkImageLayout singleLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  VkImageLayout singleDepthLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  VkImageLayout multiDepthLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
};

// The draws that copy the single-sample colour and depth into every sample of the
// multisampled images, and the multisampled depth's first sample into the single-sample
// image (pipelines, and the sets that bind the images they read).
struct PictureCopy {
  VkPipeline pipeline = VK_NULL_HANDLE;
  VkPipeline depthPipeline = VK_NULL_HANDLE;
  VkPipeline resolvePipeline = VK_NULL_HANDLE;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkDescriptorSet set = VK_NULL_HANDLE;
  VkDescriptorSet depthSet = VK_NULL_HANDLE;
  VkDescriptorSet multiDepthSet = VK_NULL_HANDLE;
};

// What a draw (or a clear) does with the picture.
struct PictureUse {
  bool colour = true;  // writes colour
  bool depthRead = false;
  bool depthWrite = false;
};

struct Frames {
  std::array<FrameSlot, kFramesInFlight> slots{};
  int current = 0;  // the slot being recorded, or the next one to be
  bool recording = false;
  PassKind pass = PassKind::kNone;  // the render pass being recorded
  // Command buffers and render passes begun so far: what a draw bound does not outlive
  // either.
  std::uint64_t passesBegun = 0;
  SDL_Window* window = nullptr;  // null: no presentation
  PixelRect picture;             // the part of the target that the window shows
  Swapchain swapchain;
  bool swapchainStale = false;
  Buffer readback;              // the picture's bytes, host-visible
  std::uint64_t presented = 0;  // frames submitted by presentFrame
  PictureState state;
  PictureCopy copy;
};

// `picture` is the part of the target that the window shows (scaled to fit, its aspect kept).
bool createFrames(Context& context, const RenderTarget& target, SDL_Window* window,
                  const PixelRect& picture, Frames* frames, std::string* error);
// Waits for the device first.
void destroyFrames(Context& context, Frames* frames);

// The current frame's command buffer, recording, outside any render pass. *began is set
// when this call started the slot's recording: the slot's previous work has finished, so
// what it used (its part of a uniform ring) may be written again. Null when the device is
// lost.
VkCommandBuffer frameCommands(Context& context, Frames& frames, bool* began = nullptr);

// The current frame's command buffer inside the pass of the kind, for a draw that uses the
// picture so: what it reads or writes partly is brought into that pass's images first,
// and the other pass's images fall behind what it writes. Depth clears still pending for
// the pass are applied. A draw in the single-sample pass may read depth only while the
// single-sample depth image holds it (PictureState::singleDepthCurrent).
VkCommandBuffer drawCommands(Context& context, Frames& frames, const RenderTarget& target,
                             PassKind kind, const PictureUse& use, bool* began = nullptr);
void endRenderPass(Context& context, Frames& frames);

// Clears colour (r, g, b, a in 0..1) and/or depth within the rectangles (pixels, origin top
// left); `whole` when they cover the target.
void clearTarget(Context& context, Frames& frames, const RenderTarget& target, bool colour,
                 const float rgba[4], bool depth, float z, const VkRect2D* rects,
                 std::uint32_t rectCount, bool whole);

// The picture as it stands, RGBA8, rows top first: what was recorded is submitted and
// waited for; the frame then goes on recording in the same slot.
bool readPicture(Context& context, Frames& frames, const RenderTarget& target,
                 std::vector<std::uint8_t>* rgba, std::string* error);

// Submits what was recorded and waits for it: uploads then find the device idle. The
// frame goes on recording in the same slot.
bool flushFrame(Context& context, Frames& frames, std::string* error);

// Ends the frame: the picture is copied into the window's next image (scaled to the window)
// and presented, when there is a window; the frame is submitted and the next slot becomes
// current. The call counter's frame is closed.
bool presentFrame(Context& context, Frames& frames, const RenderTarget& target, std::string* error);

// Waits for every submitted frame.
void waitForFrames(Context& context, Frames& frames);

}  // namespace tolvanne::d3d9::vk
