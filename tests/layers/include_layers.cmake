# SPDX-FileCopyrightText: Halvik developers
# SPDX-License-Identifier: Apache-2.0

# Fails when a source or public header of libhalvik includes against the library's layers.
#
# The layers, lowest first: chars -> unicode -> text -> path -> system. A file of one layer (its
# public headers under include/halvik/<layer>/ and its sources under src/<layer>/) may include
# the public headers of its own layer and of the layers below, and the private headers of its
# own folder. Private helpers that several layers share live in folders of their own, the
# leaves; any layer or leaf may include them, and a leaf includes only public headers up to the
# layer named for it below. Below them all lies the suite's base (base/include/base/), which any
# file may include and which includes only itself.
#
# Run as: cmake -DHALVIK_SOURCE_DIR=<checkout> -P include_layers.cmake
cmake_minimum_required(VERSION 3.25)

set(layers chars unicode text path system)
# Leaf folder = the highest layer whose public headers it may include ("" for none).
set(leaf_common "")
set(leaf_simd "")
set(leaf_transcoding chars)
set(leaf_os unicode)
set(leaves common simd transcoding os)

function(rank_of layer out)
  list(FIND layers "${layer}" index)
  set(${out} ${index} PARENT_SCOPE)
endfunction()

set(violations "")
file(GLOB_RECURSE files RELATIVE "${HALVIK_SOURCE_DIR}"
  "${HALVIK_SOURCE_DIR}/src/*.h" "${HALVIK_SOURCE_DIR}/src/*.cpp" "${HALVIK_SOURCE_DIR}/include/halvik/*.h")
foreach(file IN LISTS files)
  if(file MATCHES "^src/([a-z_0-9]+)/")
    set(folder "${CMAKE_MATCH_1}")
  elseif(file MATCHES "^include/halvik/([a-z_0-9]+)/")
    set(folder "${CMAKE_MATCH_1}")
  else()
    continue()  # halvik.h and types.h stand above and below every layer
  endif()
  list(FIND leaves "${folder}" leaf_index)
  if(leaf_index GREATER_EQUAL 0)
    if(leaf_${folder} STREQUAL "")
      set(limit -1)
    else()
      rank_of("${leaf_${folder}}" limit)
    endif()
  else()
    rank_of("${folder}" limit)
    if(limit LESS 0)
      list(APPEND violations "${file}: the folder ${folder} is in no layer")
      continue()
    endif()
  endif()
  file(STRINGS "${HALVIK_SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" target "${line}")
    if(target STREQUAL "halvik/halvik.h")
      list(APPEND violations "${file}: includes ${target}, every layer at once")
    elseif(target MATCHES "^halvik/([a-z_0-9]+)/")
      rank_of("${CMAKE_MATCH_1}" target_rank)
      if(target_rank LESS 0 OR target_rank GREATER limit)
        list(APPEND violations "${file}: includes ${target}, outside the layers below it")
      endif()
    elseif(target MATCHES "^halvik/")
      # halvik/types.h: the basic types every layer shares
    elseif(target MATCHES "^base/")
      # the suite's base, below every layer
    elseif(target MATCHES "^([a-z_0-9]+)/")
      set(target_folder "${CMAKE_MATCH_1}")
      list(FIND leaves "${target_folder}" target_leaf)
      if(NOT target_folder STREQUAL folder AND target_leaf LESS 0)
        list(APPEND violations "${file}: includes ${target}, a private header of another folder")
      endif()
    endif()
  endforeach()
endforeach()

file(GLOB base_headers RELATIVE "${HALVIK_SOURCE_DIR}" "${HALVIK_SOURCE_DIR}/base/include/base/*.h")
foreach(file IN LISTS base_headers)
  file(STRINGS "${HALVIK_SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" target "${line}")
    if(NOT target MATCHES "^base/")
      list(APPEND violations "${file}: includes ${target}, above the base")
    endif()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n" report)
  message(FATAL_ERROR "Includes against the layers chars -> unicode -> text -> path -> system:\n${report}")
endif()
message(STATUS "Includes follow the layers chars -> unicode -> text -> path -> system")
