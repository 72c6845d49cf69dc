# Writes batch/build_version.h with `git describe` of the source tree (empty outside a
# git checkout) and the project's version; the file is touched only when they change.
# Run at every build: cmake -DSOURCE_DIR=... -DOUTPUT=... -DPROJECT_VERSION=... -P
execute_process(
  COMMAND git -C "${SOURCE_DIR}" describe --tags --always --dirty
  OUTPUT_VARIABLE describe
  OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET
  RESULT_VARIABLE failed)
if(failed)
  set(describe "")
endif()
set(text "// Written by batch/build_version.cmake at build time.
#pragma once
inline constexpr const char* kBuildGitDescribe = \"${describe}\";
inline constexpr const char* kBuildProjectVersion = \"${PROJECT_VERSION}\";
")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
