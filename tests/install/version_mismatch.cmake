# A consumer asking for another major version of the installed package is refused, and told which
# version was found.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR}/version)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/version_consumer -B ${WORK_DIR}/version
                -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${PREFIX} -DREQUESTED=${REQUESTED}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(status EQUAL 0)
  message(FATAL_ERROR "find_package(Brellis ${REQUESTED}) accepted the installed ${VERSION}")
endif()
if(NOT out MATCHES "requested version \"${REQUESTED}\"" OR NOT out MATCHES "version: ${VERSION}")
  message(FATAL_ERROR "the refusal does not name both versions:\n${out}")
endif()
