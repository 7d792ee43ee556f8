# brellis_add_plugin(): a MATLAB plug-in built from the library, the host layer and one entry point.

# The plug-ins are built for a MATLAB installation when CMake finds one (Matlab_ROOT_DIR points at it),
# and otherwise for the runtime stand-in, the only host the plug-in tests can load them into.
# BRELLIS_MATLAB AUTO does that and says which it chose; ON stops the configure when no MATLAB is found;
# OFF builds for the stand-in even beside a MATLAB, with every plug-in test.
set(BRELLIS_MATLAB AUTO CACHE STRING "Plug-ins for MATLAB: AUTO (where found), ON (required) or OFF (the stand-in)")
set_property(CACHE BRELLIS_MATLAB PROPERTY STRINGS AUTO ON OFF)
string(TOUPPER "${BRELLIS_MATLAB}" BRELLIS_MATLAB_CHOICE)
if(NOT BRELLIS_MATLAB_CHOICE MATCHES "^(AUTO|ON|OFF)$")
  message(FATAL_ERROR "BRELLIS_MATLAB takes AUTO, ON or OFF, not '${BRELLIS_MATLAB}'")
endif()
if(NOT BRELLIS_MATLAB_CHOICE STREQUAL "OFF")
  find_package(Matlab QUIET COMPONENTS MX_LIBRARY)
endif()
if(Matlab_FOUND)
  set(BRELLIS_PLUGINS_ON_MEXHOST OFF)
  message(NOTICE "Plug-ins: built for the MATLAB in ${Matlab_ROOT_DIR}; the plug-in and reliability tests and "
                 "the plug-in benchmark, which load them into the runtime stand-in, are left out "
                 "(-DBRELLIS_MATLAB=OFF builds for the stand-in with them)")
elseif(BRELLIS_MATLAB_CHOICE STREQUAL "ON")
  message(FATAL_ERROR "BRELLIS_MATLAB is ON but no MATLAB installation was found: set Matlab_ROOT_DIR to one, "
                      "or configure with -DBRELLIS_MATLAB=AUTO or OFF to build the plug-ins for the runtime stand-in")
else()
  set(BRELLIS_PLUGINS_ON_MEXHOST ON)
  if(BRELLIS_MATLAB_CHOICE STREQUAL "AUTO")
    message(STATUS "Plug-ins: no MATLAB found, built for the runtime stand-in (mexhost)")
  endif()
endif()

# The host interface the host layer and the entry points compile and link against. Both hosts are
# used through their 32-bit-index interface: the host's sparse indices have the width of bl_index.
add_library(brellis_mex_api INTERFACE)
if(Matlab_FOUND)
  target_include_directories(brellis_mex_api INTERFACE ${Matlab_INCLUDE_DIRS})
  target_compile_definitions(brellis_mex_api INTERFACE MATLAB_MEX_FILE MX_COMPAT_32)
  target_link_libraries(brellis_mex_api INTERFACE ${Matlab_MEX_LIBRARY} ${Matlab_MX_LIBRARY})
else()
  target_link_libraries(brellis_mex_api INTERFACE mexhost_runtime)
endif()

# One directory for the shipped plug-ins, so a host's search path is a single entry; installed, they
# lie in lib/brellis with their help texts (and, when built for the stand-in, with the stand-in).
set(BRELLIS_PLUGIN_DIR ${PROJECT_BINARY_DIR}/plugins)
set(BRELLIS_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/brellis)
if(Matlab_FOUND AND Matlab_MEX_EXTENSION)
  set(BRELLIS_PLUGIN_SUFFIX .${Matlab_MEX_EXTENSION})
else()
  set(BRELLIS_PLUGIN_SUFFIX .mexa64)
endif()

# brellis_add_plugin(<name> SOURCES <source>... [OUTPUT_DIRECTORY <dir>])
# The plug-in <name>.mexa64 (or the installation's extension) in <dir>, by default BRELLIS_PLUGIN_DIR:
# its own sources linked with the library and the host layer objects (target brellis_host_objects),
# exporting mexFunction and nothing else.
function(brellis_add_plugin name)
  cmake_parse_arguments(arg "" "OUTPUT_DIRECTORY" "SOURCES" ${ARGN})
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY ${BRELLIS_PLUGIN_DIR})
  endif()
  set(exports ${PROJECT_SOURCE_DIR}/MATLAB/exports.map)
  add_library(${name} MODULE ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE brellis_host_objects brellis_objects brellis_mex_api)
  target_compile_options(${name} PRIVATE -fvisibility=hidden)
  target_link_options(${name} PRIVATE -Wl,--version-script=${exports})
  # The sanitizer runtimes are the loading program's, so only an unsanitized plug-in must resolve
  # every symbol at link time.
  if(NOT BRELLIS_SANITIZE)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ${BRELLIS_PLUGIN_SUFFIX} LINK_DEPENDS ${exports}
    LIBRARY_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY} INSTALL_RPATH "$ORIGIN")
endfunction()
