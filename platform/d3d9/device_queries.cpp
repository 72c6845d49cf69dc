/*
 * Answers the questions of device_queries.h by casting the device to the layer's Device and asking
 * its backend's operations table or its render mapping. The cast has no check, so every function
 * expects a device made by this layer's CreateDevice. readBackBuffer copies the API call counter
 * before it reads and writes the copy back after, so that its own calls are not counted.
 */
#include "platform/d3d9/device_queries.h"

#include "platform/d3d9/device.h"
#include "platform/d3d9/vk/context.h"

namespace tolvanne::d3d9 {

ApiCallCounts apiCallCounts(IDirect3DDevice9* device) {
  const Backend& backend = static_cast<Device*>(device)->backend();
  const ApiCallCounter& calls = backend.ops->calls(backend.device);
  return {calls.sincePresent, calls.lastFrame, calls.total};
}

BackBufferImage readBackBuffer(IDirect3DDevice9* device) {
  auto* ours = static_cast<Device*>(device);
  const Backend& backend = ours->backend();
  ApiCallCounter& calls = backend.ops->calls(backend.device);
  ApiCallCounter counted = calls;
  BackBufferImage image;
  image.width = ours->renderMapping().targetWidth;
  image.height = ours->renderMapping().targetHeight;
  std::string error;
  // On failure the error text is dropped and the pixels are emptied. Width and height still hold
  // the render target's size.
  if (!backend.ops->readPicture(backend.device, &image.rgba, &error)) image.rgba.clear();
  calls = counted;
  return image;
}

D3DPRESENT_PARAMETERS presentationParameters(IDirect3DDevice9* device) {
  return static_cast<Device*>(device)->presentParameters();
}

int backBufferSamples(IDirect3DDevice9* device) {
  const Backend& backend = static_cast<Device*>(device)->backend();
  return backend.ops->samples(backend.device);
}

RenderTarget renderTarget(IDirect3DDevice9* device) {
  const RenderMapping& mapping = static_cast<Device*>(device)->renderMapping();
  const PixelRect& picture = mapping.picture;
  return {mapping.targetWidth, mapping.targetHeight, picture.x,
          picture.y,           picture.width,        picture.height};
}

DriverIdentity driverIdentity(IDirect3DDevice9* device) {
  const Backend& backend = static_cast<Device*>(device)->backend();
  return backend.ops->identity(backend.device);
}

std::uint64_t pipelinesMade(IDirect3DDevice9* device) {
  const Backend& backend = static_cast<Device*>(device)->backend();
  return backend.ops->pipelinesMade(backend.device);
}

void setValidationObserver(void (*observer)(const char* message)) {
  vk::setValidationObserver(observer);
}

}  // namespace tolvanne::d3d9
