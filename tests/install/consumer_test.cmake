# SPDX-FileCopyrightText: Halvik developers
# SPDX-License-Identifier: Apache-2.0

# Runs as `cmake -P`: install, configure and build the consumer, run it, then compile it again with
# the flags pkg-config gives.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Failed: ${ARGN}\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component Unspecified)
run(${CMAKE_COMMAND} -S ${EXAMPLE_DIR} -B ${WORK_DIR}/build -G Ninja -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
set(ENV{LD_LIBRARY_PATH} ${prefix}/lib)
run(${WORK_DIR}/build/consumer)
if(NOT output STREQUAL "GRUSE\n")
  message(FATAL_ERROR "The consumer printed '${output}'")
endif()

file(GLOB pcdir LIST_DIRECTORIES true ${prefix}/lib*/pkgconfig)
set(ENV{PKG_CONFIG_PATH} ${pcdir})
run(pkg-config --cflags --libs halvik)
string(STRIP "${output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(c++ ${EXAMPLE_DIR}/main.cpp ${flags} -o ${WORK_DIR}/consumer-pc)

# The umbrella header compiles on its own against the installed headers.
file(WRITE ${WORK_DIR}/umbrella.cpp "#include <halvik/halvik.h>\nint main() { return halvik::isFeed(0x0A) ? 0 : 1; }\n")
run(c++ ${WORK_DIR}/umbrella.cpp ${flags} -o ${WORK_DIR}/umbrella)
