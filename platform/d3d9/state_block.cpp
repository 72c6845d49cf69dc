#include "platform/d3d9/state_block.h"

#include "platform/d3d9/device.h"

namespace tolvanne::d3d9 {

DeviceState& deviceStateOf(IDirect3DDevice9* device) {
  return static_cast<Device*>(device)->state();
}

}  // namespace tolvanne::d3d9
