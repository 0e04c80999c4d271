# SPDX-FileCopyrightText: Halvik developers
# SPDX-License-Identifier: Apache-2.0

# Fails when a file of agent-server includes a header of a layer it may not use.
#
# Each folder under server/ is a layer. A file includes the headers of its own layer, those of the
# layers listed for it below, and any header from outside the server (the library's "halvik/...",
# the shared base with UniqueFd, the version text). main.cpp wires every layer together and may include them all.
#
#   layer     may include
#   loop      -
#   core      -
#   process   loop, core (the job supervisor writes a job report)
#   spool     core, loop (the writer thread that commits)
#   bus       core, loop (the worker threads that read big calls)
#   mail      core, spool, process, loop
#   scripts   core, spool, process, loop
#
# Run as: cmake -DHALVIK_SOURCE_DIR=<checkout> -P server_layers.cmake
cmake_minimum_required(VERSION 3.25)

set(server_layers loop core process spool bus mail scripts)
set(uses_loop "")
set(uses_core "")
set(uses_process loop core)
set(uses_spool core loop)
set(uses_bus core loop)
set(uses_mail core spool process loop)
set(uses_scripts core spool process loop)

set(violations "")
file(GLOB_RECURSE files RELATIVE "${HALVIK_SOURCE_DIR}/server"
  "${HALVIK_SOURCE_DIR}/server/*.h" "${HALVIK_SOURCE_DIR}/server/*.cpp")
foreach(file IN LISTS files)
  if(NOT file MATCHES "^([a-z_0-9]+)/")
    continue()  # main.cpp
  endif()
  set(layer "${CMAKE_MATCH_1}")
  if(NOT layer IN_LIST server_layers)
    list(APPEND violations "server/${file}: the folder ${layer} is in no layer")
    continue()
  endif()
  file(STRINGS "${HALVIK_SOURCE_DIR}/server/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" target "${line}")
    if(NOT target MATCHES "^([a-z_0-9]+)/")
      continue()
    endif()
    set(target_layer "${CMAKE_MATCH_1}")
    if(target_layer IN_LIST server_layers AND NOT target_layer STREQUAL layer
       AND NOT target_layer IN_LIST uses_${layer})
      list(APPEND violations "server/${file}: includes ${target}, a layer ${layer} may not use")
    endif()
  endforeach()
endforeach()

# One line each, as message(FATAL_ERROR) would wrap them.
foreach(violation IN LISTS violations)
  message(STATUS "${violation}")
endforeach()
if(violations)
  message(FATAL_ERROR "Includes against the server's layers, listed above")
endif()
message(STATUS "The server's includes follow its layers")
