# SPDX-FileCopyrightText: Halvik developers
# SPDX-License-Identifier: Apache-2.0

# Runs as `cmake -P`: the options (--name) and settings (HALVIK_NAME) that PROGRAM --help names
# and those its manual page PAGE (scdoc source) names must be the same.
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed")
endif()
file(READ ${PAGE} page)

function(names_in text out)
  string(REGEX MATCHALL "--[a-z][a-z-]*|HALVIK_[A-Z_]+" found "${text}")
  list(REMOVE_DUPLICATES found)
  list(SORT found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

names_in("${help}" in_help)
names_in("${page}" in_page)
set(only_help ${in_help})
list(REMOVE_ITEM only_help ${in_page})
set(only_page ${in_page})
list(REMOVE_ITEM only_page ${in_help})
if(only_help OR only_page)
  message(FATAL_ERROR "--help and ${PAGE} differ: only in --help: ${only_help}; only in the page: ${only_page}")
endif()
