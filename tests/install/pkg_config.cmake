# The example compiled by hand with the flags pkg-config gives for the installed brellis.pc.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../support/run_steps.cmake)
set(ENV{PKG_CONFIG_PATH} ${PREFIX}/${LIBDIR}/pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} ${PREFIX}/${LIBDIR}/pkgconfig)
execute_process(COMMAND ${PKG_CONFIG} --modversion brellis OUTPUT_VARIABLE version
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT version STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config reports brellis '${version}' (status ${status}), not ${VERSION}")
endif()
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs brellis OUTPUT_VARIABLE flags
                OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(flags UNIX_COMMAND "${flags}")
execute_process(COMMAND ${PKG_CONFIG} --variable=libdir brellis OUTPUT_VARIABLE libdir
                OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REAL_PATH ${libdir} libdir)
file(REAL_PATH ${PREFIX}/${LIBDIR} installed)
if(NOT libdir STREQUAL installed)
  message(FATAL_ERROR "brellis.pc points at ${libdir}, not the tree it lies in (${installed})")
endif()
file(MAKE_DIRECTORY ${WORK_DIR}/pkg_config)
run(${CXX} -std=c++17 ${EXAMPLE_DIR}/solve_example.cpp ${flags} -Wl,-rpath,${libdir}
    -o ${WORK_DIR}/pkg_config/solve_example)
run(${WORK_DIR}/pkg_config/solve_example)

# A library built with METIS: its define reaches the compiler and METIS the static link, which the
# program makes with the static library alone.
if("BRELLIS_WITH_METIS" IN_LIST DEFINES)
  execute_process(COMMAND ${PKG_CONFIG} --static --cflags --libs brellis OUTPUT_VARIABLE static_flags
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(static_flags UNIX_COMMAND "${static_flags}")
  list(TRANSFORM static_flags REPLACE "^-lbrellis$" "${libdir}/libbrellis.a")
  run(${CXX} -std=c++17 ${CMAKE_CURRENT_LIST_DIR}/metis_consumer/metis_order.cpp ${static_flags}
      -o ${WORK_DIR}/pkg_config/metis_order)
  needed_libraries(${WORK_DIR}/pkg_config/metis_order needed)
  if("libbrellis.so.${MAJOR}" IN_LIST needed)
    message(FATAL_ERROR "the static link loads the shared library: ${needed}")
  endif()
  run(${WORK_DIR}/pkg_config/metis_order)
endif()
