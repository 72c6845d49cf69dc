// Resources from the module's generated table, and images decoded from them.
#include <SDL.h>
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "platform/win32/gdi_objects.h"
#include "platform/win32/resource_table.h"

namespace tolvanne::win32 {
namespace {

// A module handle is read as the address of its generated ModuleResources table, so a null handle
// gives a null table, which FindResourceA answers with null.
const ModuleResources* resourcesOf(HMODULE module) {
  return reinterpret_cast<const ModuleResources*>(module);
}

// Integer ids compare by value and strings case-insensitively. A string never matches an integer
// id, because their pointer values differ.
bool sameName(LPCSTR a, LPCSTR b) {
  if (IS_INTRESOURCE(a) || IS_INTRESOURCE(b)) return a == b;
  return strcasecmp(a, b) == 0;
}

// Reads an unsigned little-endian value of the given byte count: the bytes 0x34 0x12 give 0x1234.
std::uint32_t le(const unsigned char* p, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

// An icon file holds a directory of images of several sizes: the largest one, as long as
// its bytes lie inside the file; the whole resource when it is a plain image.
void pickLargestIcon(const unsigned char** data, std::size_t* size) {
  const unsigned char* file = *data;
  // Only a directory whose reserved word is 0 and whose type is 1 is searched. Anything else keeps
  // the whole resource.
  if (*size < 6 || le(file, 2) != 0 || le(file + 2, 2) != 1) return;
  const std::size_t count = le(file + 4, 2);
  std::uint32_t bestSide = 0;
  // Stops at the directory's count or at the first 16-byte entry that would run past the end,
  // whichever comes first.
  for (std::size_t i = 0; i < count && 6 + 16 * (i + 1) <= *size; ++i) {
    const unsigned char* entry = file + 6 + 16 * i;
    // A width byte of 0 stands for 256, so between entries of 32 and 0 the second wins.
    const std::uint32_t side = entry[0] ? entry[0] : 256;
    // Offset and size are added in 64 bits, so a huge pair cannot wrap round and pass the bounds
    // test. If no entry passes, data and size stay unchanged.
    const std::uint64_t bytes = le(entry + 8, 4);
    const std::uint64_t offset = le(entry + 12, 4);
    if (side > bestSide && offset + bytes <= *size) {
      bestSide = side;
      *data = file + offset;
      *size = static_cast<std::size_t>(bytes);
    }
  }
}

}  // namespace

// Returns a new RGBA bitmap that the caller owns, or null when the resource is missing or does not
// decode. Decode failures are logged to stderr. For ICON resources only the largest image is
// decoded.
Bitmap* decodeImageResource(HINSTANCE instance, LPCSTR name, LPCSTR type) {
  HRSRC resource = FindResourceA(instance, name, type);
  if (!resource) return nullptr;
  const auto* entry = reinterpret_cast<const ResourceEntry*>(resource);
  const unsigned char* data = entry->data;
  std::size_t size = entry->size;
  if (sameName(type, "ICON")) pickLargestIcon(&data, &size);
  int width = 0;
  int height = 0;
  int channels = 0;
  // stb takes an int length, so larger resources are refused before the cast.
  if (size > static_cast<std::size_t>(INT32_MAX)) return nullptr;
  // Asking for 4 channels makes stb convert every image to RGBA. channels receives the file's own
  // count and is not used.
  stbi_uc* pixels =
      stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &channels, 4);
  if (!pixels) {
    std::fprintf(stderr, "resources: \"%s\" is not a readable image: %s\n", entry->name,
                 stbi_failure_reason());
    return nullptr;
  }
  auto* bitmap = new Bitmap;
  bitmap->width = width;
  bitmap->height = height;
  // The byte count is computed in size_t so that width times height times 4 cannot overflow int.
  bitmap->rgba.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
  stbi_image_free(pixels);
  return bitmap;
}

void setWindowIcon(Window* window, HICON icon) {
  // An HICON is a Bitmap pointer, as LoadIconA returns it.
  auto* bitmap = reinterpret_cast<Bitmap*>(icon);
  if (!window || !window->sdl || !bitmap) return;
  // The surface wraps the bitmap's pixels without copying them, at 4 bytes per pixel per row, and
  // is freed right after it has been handed to SDL.
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(bitmap->rgba.data(), bitmap->width, bitmap->height, 32,
                                         bitmap->width * 4, SDL_PIXELFORMAT_RGBA32);
  if (!surface) return;
  SDL_SetWindowIcon(window->sdl, surface);
  SDL_FreeSurface(surface);
}

}  // namespace tolvanne::win32

using namespace tolvanne::win32;

// Linear search: the first entry whose name and type both match wins, and the handle is that
// entry's address.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  const ModuleResources* resources = resourcesOf(module);
  if (!resources || !name || !type) return nullptr;
  for (std::size_t i = 0; i < resources->count; ++i) {
    const ResourceEntry& entry = resources->entries[i];
    if (sameName(entry.name, name) && sameName(entry.type, type)) {
      return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(&entry));
    }
  }
  return nullptr;
}

// Loading does nothing. The global handle is the entry address, which LockResource reads back.
HGLOBAL LoadResource(HMODULE, HRSRC resource) { return reinterpret_cast<HGLOBAL>(resource); }

DWORD SizeofResource(HMODULE, HRSRC resource) {
  if (!resource) return 0;
  return static_cast<DWORD>(reinterpret_cast<const ResourceEntry*>(resource)->size);
}

// Returns the entry's bytes in place, not a copy. They are only to be read.
LPVOID LockResource(HGLOBAL resource) {
  if (!resource) return nullptr;
  const auto* entry = reinterpret_cast<const ResourceEntry*>(resource);
  return const_cast<unsigned char*>(entry->data);
}

// The key is the name pointer as given, not a copy of its text, so a string name must stay alive
// while it can be looked up. The instance is not part of the key. Once all eight slots are taken,
// a new name is decoded, deleted and answered with null.
HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
  // Icons are kept once per name, as shared icons are.
  static std::unique_ptr<Bitmap> cache[8];
  static LPCSTR names[8];
  for (int i = 0; i < 8; ++i) {
    if (cache[i] && sameName(names[i], name)) return reinterpret_cast<HICON>(cache[i].get());
  }
  Bitmap* bitmap = decodeImageResource(instance, name, "ICON");
  if (!bitmap) return nullptr;
  for (int i = 0; i < 8; ++i) {
    if (!cache[i]) {
      cache[i].reset(bitmap);
      names[i] = name;
      return reinterpret_cast<HICON>(bitmap);
    }
  }
  delete bitmap;
  return nullptr;
}

// Only IDC_ARROW, compared by pointer value, gets a handle. It is the address of a static that
// nothing reads, just a distinct non-null value.
HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
  static int arrow = 0;
  return name == IDC_ARROW ? reinterpret_cast<HCURSOR>(&arrow) : nullptr;
}

// Each index from 0 to 31 gets its own static address as a brush, so COLOR_MENU (4) gives
// &brushes[4]. Other indices give null.
HBRUSH GetSysColorBrush(int index) {
  static int brushes[32];
  return (index >= 0 && index < 32) ? reinterpret_cast<HBRUSH>(&brushes[index]) : nullptr;
}

// Sizes and flags are ignored, so LR_SHARED shares nothing and each call decodes the resource
// again. Each decoded bitmap is recorded in liveBitmaps() before its handle is returned.
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int, int, UINT) {
  if (type != IMAGE_BITMAP) return nullptr;
  Bitmap* bitmap = decodeImageResource(instance, name, "BITMAP");
  if (bitmap) liveBitmaps().insert(bitmap);
  return reinterpret_cast<HANDLE>(bitmap);
}
