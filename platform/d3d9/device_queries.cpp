#include "platform/d3d9/device_queries.h"

#include "platform/d3d9/device.h"
#include "platform/d3d9/present.h"

namespace tolvanne::d3d9 {

GlCallCounts glCallCounts(IDirect3DDevice9* device) {
  const GlCallCounter& calls = static_cast<Device*>(device)->gl().calls;
  return {calls.sincePresent, calls.lastFrame, calls.total};
}

BackBufferImage readBackBuffer(IDirect3DDevice9* device) {
  auto* ours = static_cast<Device*>(device);
  ours->makeCurrent();
  GlCache& gl = ours->gl();
  GlCallCounter counted = gl.calls;
  BackBufferImage image;
  image.width = ours->backBuffer().width;
  image.height = ours->backBuffer().height;
  readBackBuffer(gl, ours->backBuffer(), &image.rgba);
  gl.calls = counted;
  return image;
}

D3DPRESENT_PARAMETERS presentationParameters(IDirect3DDevice9* device) {
  return static_cast<Device*>(device)->presentParameters();
}

int backBufferSamples(IDirect3DDevice9* device) {
  return static_cast<Device*>(device)->backBuffer().samples;
}

RenderTarget renderTarget(IDirect3DDevice9* device) {
  const RenderMapping& mapping = static_cast<Device*>(device)->renderMapping();
  const PixelRect& picture = mapping.picture;
  return {mapping.targetWidth, mapping.targetHeight, picture.x,
          picture.y,           picture.width,        picture.height};
}

DriverIdentity driverIdentity(IDirect3DDevice9* device) {
  static_cast<Device*>(device)->makeCurrent();
  auto text = [](GLenum name) {
    const GLubyte* value = glGetString(name);
    return std::string(value ? reinterpret_cast<const char*>(value) : "");
  };
  return {text(GL_VENDOR), text(GL_RENDERER), text(GL_VERSION)};
}

void setClipControlAllowed(bool allowed) { allowClipControl(allowed); }

}  // namespace tolvanne::d3d9
