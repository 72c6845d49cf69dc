/*
 * Builds and uses the GL device's own back buffer: renderbuffers attached to a framebuffer,
 * cleared at creation, plus a single-sample resolve target when multisampled. Present and readback
 * both go through resolveBackBuffer and then either blit into the window or read pixels. Each raw
 * GL call is followed by glcache::countCalls so the device's API counts include it. Bindings and
 * state go through glcache so that its cache stays in step with GL. destroyBackBuffer resets the
 * struct to zeros.
 */
#include "platform/d3d9/gl/back_buffer.h"

#include "platform/d3d9/gl/gl_state_cache.h"

namespace tolvanne::d3d9 {
namespace {

// Leaves the new renderbuffer bound. createBackBuffer relies on this to query the sample count
// right after. A sample count of 0 gives plain single-sample storage.
GLuint makeRenderbuffer(GlCache& cache, GLsizei samples, GLenum format, GLsizei width,
                        GLsizei height) {
  GLuint name = 0;
  glGenRenderbuffers(1, &name);
  glcache::countCalls(cache);
  glcache::bindRenderbuffer(cache, name);
  if (samples > 0) {
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, width, height);
  } else {
    glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
  }
  glcache::countCalls(cache);
  return name;
}

// Leaves the new framebuffer bound as the draw framebuffer. A depth of 0 means no depth
// attachment.
bool makeFramebuffer(GlCache& cache, GLuint colour, GLuint depth, GLuint* framebuffer,
                     std::string* error) {
  glGenFramebuffers(1, framebuffer);
  glcache::countCalls(cache);
  glcache::bindFramebuffer(cache, GL_DRAW_FRAMEBUFFER, *framebuffer);
  glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
  glcache::countCalls(cache);
  if (depth) {
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    glcache::countCalls(cache);
  }
  GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
  glcache::countCalls(cache);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    if (error) *error = "the back buffer is incomplete (status " + std::to_string(status) + ")";
    return false;
  }
  return true;
}

}  // namespace

bool createBackBuffer(GlCache& cache, GLsizei width, GLsizei height, GLsizei samples, bool depth,
                      BackBuffer* buffer, std::string* error) {
  buffer->width = width;
  buffer->height = height;
  buffer->hasDepth = depth;
  buffer->colour = makeRenderbuffer(cache, samples, GL_RGBA8, width, height);
  // GL may allocate more samples than asked for, so the allocated count is recorded, which is what
  // backBufferSamples reports.
  if (samples > 0) {
    GLint allocated = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &allocated);
    glcache::countCalls(cache);
    buffer->samples = allocated;
  }
  if (depth) buffer->depth = makeRenderbuffer(cache, samples, GL_DEPTH_COMPONENT16, width, height);
  // On failure, the names made so far stay in *buffer.
  if (!makeFramebuffer(cache, buffer->colour, buffer->depth, &buffer->framebuffer, error)) {
    return false;
  }
  // The platform leaves a new back buffer undefined; this one starts black, depth 1.
  glcache::setEnabled(cache, GL_SCISSOR_TEST, false);
  glcache::setClearColor(cache, {0, 0, 0, 0});
  glcache::setClearDepth(cache, 1.0f);
  glcache::setDepthMask(cache, true);
  glClear(GL_COLOR_BUFFER_BIT | (depth ? GL_DEPTH_BUFFER_BIT : 0));
  glcache::countCalls(cache);
  // Made after the clear, so it holds nothing until the first resolve blits into it.
  if (samples > 0) {
    buffer->resolveColour = makeRenderbuffer(cache, 0, GL_RGBA8, width, height);
    if (!makeFramebuffer(cache, buffer->resolveColour, 0, &buffer->resolveFramebuffer, error)) {
      return false;
    }
  }
  return true;
}

void destroyBackBuffer(GlCache& cache, BackBuffer* buffer) {
  glcache::deleteFramebuffer(cache, buffer->framebuffer);
  glcache::deleteFramebuffer(cache, buffer->resolveFramebuffer);
  glcache::deleteRenderbuffer(cache, buffer->colour);
  glcache::deleteRenderbuffer(cache, buffer->depth);
  glcache::deleteRenderbuffer(cache, buffer->resolveColour);
  *buffer = BackBuffer{};
}

GLuint resolveBackBuffer(GlCache& cache, const BackBuffer& buffer) {
  // Single-sample buffers are their own image, so no blit is needed.
  if (!buffer.resolveFramebuffer) return buffer.framebuffer;
  glcache::setEnabled(cache, GL_SCISSOR_TEST, false);
  glcache::bindFramebuffer(cache, GL_READ_FRAMEBUFFER, buffer.framebuffer);
  glcache::bindFramebuffer(cache, GL_DRAW_FRAMEBUFFER, buffer.resolveFramebuffer);
  // Source and destination rectangles are the same size, with GL_NEAREST, as a multisample resolve
  // blit needs.
  glBlitFramebuffer(0, 0, buffer.width, buffer.height, 0, 0, buffer.width, buffer.height,
                    GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glcache::countCalls(cache);
  return buffer.resolveFramebuffer;
}

void readBackBuffer(GlCache& cache, const BackBuffer& buffer, std::vector<std::uint8_t>* rgba) {
  GLuint image = resolveBackBuffer(cache, buffer);
  glcache::bindFramebuffer(cache, GL_READ_FRAMEBUFFER, image);
  // With 4 bytes a pixel, alignment 4 leaves rows tightly packed.
  glcache::setPixelStore(cache, GL_PACK_ALIGNMENT, 4);
  // Computed in size_t, so 640x480 gives 1,228,800 bytes without int overflow.
  rgba->resize(static_cast<std::size_t>(buffer.width) * static_cast<std::size_t>(buffer.height) *
               4);
  // GL's first row is the image's top row.
  glReadPixels(0, 0, buffer.width, buffer.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba->data());
  glcache::countCalls(cache);
}

void blitToWindow(GlCache& cache, const BackBuffer& buffer, const PixelRect& picture,
                  int drawableWidth, int drawableHeight) {
  // A zero drawable (such as a minimised window) gets nothing.
  if (drawableWidth <= 0 || drawableHeight <= 0) return;
  GLuint image = resolveBackBuffer(cache, buffer);
  glcache::setEnabled(cache, GL_SCISSOR_TEST, false);
  glcache::bindFramebuffer(cache, GL_READ_FRAMEBUFFER, image);
  glcache::bindFramebuffer(cache, GL_DRAW_FRAMEBUFFER, 0);
  RenderMapping shown = mapRender(picture.width, picture.height, drawableWidth, drawableHeight);
  const PixelRect& to = shown.picture;
  // Black is cleared only where the fitted picture leaves bars. This leaves the cached clear
  // colour at opaque black.
  if (shown.scaled() && (to.width != drawableWidth || to.height != drawableHeight)) {
    glcache::setClearColor(cache, {0, 0, 0, 1});
    glClear(GL_COLOR_BUFFER_BIT);
    glcache::countCalls(cache);
  }
  bool sameSize = to.width == picture.width && to.height == picture.height;
  // The window's framebuffer has its top row last.
  glBlitFramebuffer(picture.x, picture.y, picture.x + picture.width, picture.y + picture.height,
                    to.x, drawableHeight - to.y, to.x + to.width, drawableHeight - to.y - to.height,
                    GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);
  glcache::countCalls(cache);
}

void fenceFrame(GlCache& cache, FrameFences& fences) {
  GLsync before = fences.pending;
  // The new fence is made before waiting, so one frame stays in flight while the previous one is
  // awaited. The very first call has nothing to wait for.
  fences.pending = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glcache::countCalls(cache);
  if (!before) return;
  GLenum waited = GL_TIMEOUT_EXPIRED;
  // Waits in 100 ms slices (the timeout is in nanoseconds), flushing the first time, and stops on
  // any result other than a timeout.
  while (waited == GL_TIMEOUT_EXPIRED) {
    waited = glClientWaitSync(before, GL_SYNC_FLUSH_COMMANDS_BIT, 100'000'000);
    glcache::countCalls(cache);
  }
  glDeleteSync(before);
  glcache::countCalls(cache);
}

void destroyFences(GlCache& cache, FrameFences& fences) {
  // A no-op when nothing is pending. Clearing the handle makes a second call harmless.
  if (!fences.pending) return;
  glDeleteSync(fences.pending);
  glcache::countCalls(cache);
  fences.pending = nullptr;
}

}  // namespace tolvanne::d3d9
