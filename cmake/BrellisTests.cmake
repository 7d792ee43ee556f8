# brellis_add_gtest_programs(): one GoogleTest program per test source of a folder.
include(GoogleTest)

# brellis_check_test_sources(<x_test.cpp>...): fails the configuration when the current folder holds a
# *_test.cpp not among those given, which no program would build.
function(brellis_check_test_sources)
  file(GLOB unlisted RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(ARGN)
    list(REMOVE_ITEM unlisted ${ARGN})
  endif()
  if(unlisted)
    message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: test sources that no program builds "
                        "(list them in the CMakeLists.txt of their folder): ${unlisted}")
  endif()
endfunction()

# brellis_add_gtest_programs(SOURCES <x_test.cpp>... LINK <library>... [DEPENDS <target>...]
#                            [DEFINITIONS <definition>...])
# Each listed source becomes the program named after it, with its cases registered with CTest. A
# *_test.cpp of the folder missing from SOURCES fails the configuration, so a new test file without its
# line in the list is never silently left out of the suite.
function(brellis_add_gtest_programs)
  cmake_parse_arguments(arg "" "" "SOURCES;LINK;DEPENDS;DEFINITIONS" ${ARGN})
  brellis_check_test_sources(${arg_SOURCES})
  foreach(source ${arg_SOURCES})
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE ${arg_LINK} GTest::gtest_main)
    if(arg_DEFINITIONS)
      target_compile_definitions(${name} PRIVATE ${arg_DEFINITIONS})
    endif()
    if(arg_DEPENDS)
      add_dependencies(${name} ${arg_DEPENDS})
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()
