#include <gtest/gtest.h>

#include <cstring>

#include "platform/win32/resource_table.h"

namespace {

using tolvanne::win32::ModuleResources;
using tolvanne::win32::ResourceEntry;

const unsigned char kShader[] = {1, 2, 3, 4, 5};
const ResourceEntry kEntries[] = {{"SHADER", "SHADER_OBJECT", kShader, sizeof(kShader)},
                                  {"DIALOG", "DIALOGWND", kShader, 2}};
const ModuleResources kModule = {kEntries, 2};

TEST(Resources, FindsByTypeAndNameIgnoringCase) {
  HINSTANCE module = tolvanne::win32::moduleInstance(&kModule);
  HRSRC found = FindResourceA(module, "shader_object", "Shader");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(SizeofResource(module, found), 5u);
  const void* bytes = LockResource(LoadResource(module, found));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::memcmp(bytes, kShader, 5), 0);
}

TEST(Resources, MissingNamesTypesAndModulesGiveNothing) {
  HINSTANCE module = tolvanne::win32::moduleInstance(&kModule);
  EXPECT_EQ(FindResourceA(module, "SHADER_OBJECT", "DIALOG"), nullptr);
  EXPECT_EQ(FindResourceA(module, "NOPE", "SHADER"), nullptr);
  EXPECT_EQ(FindResourceA(nullptr, "SHADER_OBJECT", "SHADER"), nullptr);
  EXPECT_EQ(SizeofResource(module, nullptr), 0u);
  EXPECT_EQ(LockResource(nullptr), nullptr);
  EXPECT_EQ(LoadIconA(module, "MAINICON"), nullptr);
}

}  // namespace
