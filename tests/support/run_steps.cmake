# Steps of the tests that drive builds and programs: run a command, build the example as an outside
# consumer, list the shared libraries a file needs.

# run(<command>...): runs one step and stops the test with the step's output if it fails.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}")
  endif()
endfunction()

# consume_example(<build dir> <prefix> [cmake arguments...]): configures, builds and runs the example
# program against the Brellis installed under <prefix>, as an outside project would.
function(consume_example build prefix)
  file(REMOVE_RECURSE ${build})
  run(${CMAKE_COMMAND} -S ${EXAMPLE_DIR} -B ${build} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
      -DCMAKE_PREFIX_PATH=${prefix} ${ARGN})
  run(${CMAKE_COMMAND} --build ${build})
  run(${build}/solve_example)
endfunction()

# needed_libraries(<file> <variable>): the shared libraries <file> names as NEEDED.
function(needed_libraries file variable)
  execute_process(COMMAND ${READELF} -d ${file} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} failed on ${file}")
  endif()
  string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
  string(REGEX REPLACE "Shared library: \\[([^]]+)\\]" "\\1" needed "${needed}")
  set(${variable} ${needed} PARENT_SCOPE)
endfunction()
