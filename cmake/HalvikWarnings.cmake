# SPDX-FileCopyrightText: Halvik developers
# SPDX-License-Identifier: Apache-2.0

# Warnings every target of the project builds with; they are errors in CI so that the build stays clean.
add_library(halvik_warnings INTERFACE)
target_compile_options(halvik_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
  -Wold-style-cast -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough
  $<$<BOOL:${HALVIK_WARNINGS_AS_ERRORS}>:-Werror>
  # GCC 12 at -O3 reports overlapping copies inside std::string's own code that cannot happen
  # (its bug 105329); a warning, never an error.
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-error=restrict>)
option(HALVIK_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

# Collects every subfolder of DIR that has a CMakeLists.txt, so parts can add their tests,
# benchmarks and fuzz targets without editing a shared list.
function(halvik_add_subfolders dir)
  file(GLOB children LIST_DIRECTORIES true "${dir}/*")
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()
