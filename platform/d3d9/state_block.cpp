/*
 * Both functions reach this layer's classes by casting the interface pointer to Device.
 */
#include "platform/d3d9/state_block.h"

#include "platform/d3d9/device.h"
#include "platform/d3d9/texture.h"

namespace tolvanne::d3d9 {

DeviceState& deviceStateOf(IDirect3DDevice9* device) {
  return static_cast<Device*>(device)->state();
}

bool belongsTo(const Texture* texture, IDirect3DDevice9* device) {
  return static_cast<IDirect3DDevice9*>(texture->device()) == device;
}

}  // namespace tolvanne::d3d9
