// The resources a module carries: a table generated at build time from resources/
// and compiled into the executable. A module instance (HINSTANCE) points at one.
#pragma once

#include <cstddef>

#include "platform/win32/win32.h"

namespace tolvanne::win32 {

struct ResourceEntry {
  const char* type;  // "SHADER", "BITMAP", "ICON", "DIALOG", ...
  const char* name;  // "SHADER_OBJECT", "STARTIMAGE", ...
  const unsigned char* data;
  std::size_t size;
};

struct ModuleResources {
  const ResourceEntry* entries;
  std::size_t count;
};

// The instance handle of a module whose resources are `resources`.
inline HINSTANCE moduleInstance(const ModuleResources* resources) {
  return reinterpret_cast<HINSTANCE>(const_cast<ModuleResources*>(resources));
}

}  // namespace tolvanne::win32

// Defined by the generated resource table that the program links.
extern const tolvanne::win32::ModuleResources tolvanneProgramResources;
