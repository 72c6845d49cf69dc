// The GL device's back buffer, a framebuffer object of its own (RGBA8 colour, 16-bit
// depth, multisampled or not), what Present does with it, and the frame fences.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/gl/gl_state.h"
#include "platform/d3d9/render_mapping.h"

namespace tolvanne::d3d9 {

struct BackBuffer {
  GLsizei width = 0;
  GLsizei height = 0;
  GLsizei samples = 0;  // as allocated; 0 when not multisampled
  bool hasDepth = false;
  GLuint framebuffer = 0;  // drawn into; GL's row 0 is the image's top row
  GLuint colour = 0;
  GLuint depth = 0;
  GLuint resolveFramebuffer = 0;  // single-sample copy of a multisampled back buffer
  GLuint resolveColour = 0;
};

// The GL fence of the frame presented last, while it is not known to be finished.
struct FrameFences {
  GLsync pending = nullptr;
};

bool createBackBuffer(GlCache& cache, GLsizei width, GLsizei height, GLsizei samples, bool depth,
                      BackBuffer* buffer, std::string* error);
void destroyBackBuffer(GlCache& cache, BackBuffer* buffer);

// Resolves a multisampled back buffer and returns the single-sample framebuffer that
// holds the image.
GLuint resolveBackBuffer(GlCache& cache, const BackBuffer& buffer);

// The image as RGBA8 rows, top row first.
void readBackBuffer(GlCache& cache, const BackBuffer& buffer, std::vector<std::uint8_t>* rgba);

// Blits the picture (the part of the image that the device's coordinates cover) into
// the window's framebuffer of drawable width x height, scaled to fit with its aspect
// kept; what it leaves of the window is black.
void blitToWindow(GlCache& cache, const BackBuffer& buffer, const PixelRect& picture,
                  int drawableWidth, int drawableHeight);

// Fences the frame just submitted and waits for the one before it, so that at most two
// frames are in flight.
void fenceFrame(GlCache& cache, FrameFences& fences);
void destroyFences(GlCache& cache, FrameFences& fences);

}  // namespace tolvanne::d3d9
