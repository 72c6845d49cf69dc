# Shared build settings: warnings, sanitizers and the one-library-per-folder rule.

if(TOLVANNE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(TOLVANNE_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Warnings for the project's own targets (third-party code gets none of this).
function(tolvanne_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # gcc 12 at -O3 reports buffer overflows inside inlined standard-library copies that
    # cannot happen (gcc bugs 105329, 105651, 106199); the sanitizer builds check these.
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-stringop-overflow
                                             -Wno-stringop-overread -Wno-array-bounds)
  endif()
  if(TOLVANNE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Link-time optimisation (TOLVANNE_LTO): the libraries hold both gcc's intermediate code and
# ordinary object code ("fat" objects). The programs that ship, and the perf programs that
# measure them, are optimised as a whole across the libraries (calls through the D3D9 and
# effect interfaces, which have one implementation, are inlined); everything else, the test
# suites among them, links the ordinary code at the usual speed.
if(TOLVANNE_LTO)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT tolvanne_lto_supported OUTPUT tolvanne_lto_output LANGUAGES CXX)
  if(NOT tolvanne_lto_supported OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(WARNING "TOLVANNE_LTO needs gcc with link-time optimisation; building without it")
    set(TOLVANNE_LTO OFF)
  endif()
endif()
if(TOLVANNE_LTO)
  # Without it gcc's linker plugin would optimise the fat objects' intermediate code at every
  # link, the test suites' included.
  add_link_options($<$<NOT:$<BOOL:$<TARGET_PROPERTY:INTERPROCEDURAL_OPTIMIZATION>>>:-fno-lto>)
endif()

# A library of the programs: fat objects under TOLVANNE_LTO.
function(tolvanne_lto_library target)
  if(TOLVANNE_LTO)
    target_compile_options(${target} PRIVATE -flto=auto -ffat-lto-objects -fno-plt)
  endif()
endfunction()

# A program optimised as a whole under TOLVANNE_LTO.
function(tolvanne_lto_program target)
  if(TOLVANNE_LTO)
    set_property(TARGET ${target} PROPERTY INTERPROCEDURAL_OPTIMIZATION ON)
    # Library calls straight through the global offset table, not through a stub of ours.
    target_compile_options(${target} PRIVATE -fno-plt)
    target_link_options(${target} PRIVATE -fno-plt)
    if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      # The link compiles again: the same false reports as in tolvanne_warnings.
      target_link_options(${target} PRIVATE -Wno-restrict -Wno-stringop-overflow
                          -Wno-stringop-overread -Wno-array-bounds)
    endif()
  endif()
endfunction()

# tolvanne_library(NAME [DEPS ...] [PRIVATE_DEPS ...]): a static library of every
# .cpp file in the calling folder.
function(tolvanne_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  tolvanne_warnings(${name})
  tolvanne_lto_library(${name})
endfunction()

if(TOLVANNE_FUZZ)
  # Coverage for the libraries; the fuzz targets add -fsanitize=fuzzer themselves.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
