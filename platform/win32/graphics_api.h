// The graphics API that the layer's windows and devices use: OpenGL unless TOLVANNE_API
// says vulkan. Windows are made for it (SDL takes OpenGL or Vulkan windows, not both) and
// the Direct3D object makes devices of it.
#pragma once

namespace tolvanne::win32 {

enum class GraphicsApi { kOpenGl, kVulkan };

// TOLVANNE_API as it stands: unset or "gl" is OpenGL, "vulkan" Vulkan. Another value is
// refused: false, with the line that says so written once on standard error.
bool graphicsApi(GraphicsApi* api);

// "gl" or "vulkan", as TOLVANNE_API and the batch runner's --api take them.
const char* graphicsApiName(GraphicsApi api);

}  // namespace tolvanne::win32
