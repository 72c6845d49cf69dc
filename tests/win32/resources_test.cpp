/*
 * Tests lookups in a resource table handed to the layer as a module handle. It covers finding by
 * type and name, size and bytes, failing lookups, and icons decoded from the project's icon file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/win32/gdi_objects.h"
#include "platform/win32/resource_table.h"

namespace {

using tolvanne::win32::ModuleResources;
using tolvanne::win32::ResourceEntry;

const unsigned char kShader[] = {1, 2, 3, 4, 5};
// Each entry lists the type, then the name, then the bytes and size. Both entries share kShader,
// the second with only 2 bytes.
const ResourceEntry kEntries[] = {{"SHADER", "SHADER_OBJECT", kShader, sizeof(kShader)},
                                  {"DIALOG", "DIALOGWND", kShader, 2}};
const ModuleResources kModule = {kEntries, 2};

TEST(Resources, FindsByTypeAndNameIgnoringCase) {
  HINSTANCE module = tolvanne::win32::moduleInstance(&kModule);
  // FindResourceA takes the name before the type, and here both are given in letter cases other
  // than the table's.
  HRSRC found = FindResourceA(module, "shader_object", "Shader");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(SizeofResource(module, found), 5u);
  const void* bytes = LockResource(LoadResource(module, found));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::memcmp(bytes, kShader, 5), 0);
}

TEST(Resources, MissingNamesTypesAndModulesGiveNothing) {
  HINSTANCE module = tolvanne::win32::moduleInstance(&kModule);
  // A name from one entry with the type of the other matches nothing: both must agree.
  EXPECT_EQ(FindResourceA(module, "SHADER_OBJECT", "DIALOG"), nullptr);
  EXPECT_EQ(FindResourceA(module, "NOPE", "SHADER"), nullptr);
  EXPECT_EQ(FindResourceA(nullptr, "SHADER_OBJECT", "SHADER"), nullptr);
  EXPECT_EQ(SizeofResource(module, nullptr), 0u);
  EXPECT_EQ(LockResource(nullptr), nullptr);
  EXPECT_EQ(LoadIconA(module, "MAINICON"), nullptr);
}

TEST(Resources, IconsTakeTheLargestImageOfTheIconFile) {
  // The program's own icon holds 32 x 32 and 16 x 16 images.
  const std::filesystem::path path =
      std::filesystem::path(std::getenv("TOLVANNE_SOURCE_DIR")) / "resources" / "main_icon.ico";
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> icon{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  // An icon file opens with a 6-byte header and a 16-byte directory entry per image, so two images
  // need 38 bytes.
  ASSERT_GT(icon.size(), 6u + 2 * 16);
  // Cut inside the images: the directory points past the end, and nothing is read there.
  const ResourceEntry entries[] = {{"ICON", "APPICON", icon.data(), icon.size()},
                                   {"ICON", "CUTICON", icon.data(), 6 + 2 * 16 + 10}};
  const ModuleResources module = {entries, 2};
  HINSTANCE instance = tolvanne::win32::moduleInstance(&module);
  const auto* whole =
      reinterpret_cast<const tolvanne::win32::Bitmap*>(LoadIconA(instance, "APPICON"));
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->width, 32);
  EXPECT_EQ(whole->height, 32);
  EXPECT_EQ(LoadIconA(instance, "CUTICON"), nullptr);
}

}  // namespace
