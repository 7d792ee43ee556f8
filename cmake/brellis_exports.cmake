# Writes the shared library's version script: the operations the public header declares, and nothing else.
# Run as cmake -DCOMPILER=<c compiler> -DHEADER=<brellis.h> -DTEMPLATE=<map template> -DOUTPUT=<map>
#   [-DDEFINES=<name;name>] -P brellis_exports.cmake
# The header is passed through the preprocessor first, so that comments and the declarations a build
# leaves out (those under a feature's define) are seen as the compiler sees them.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/brellis_symbol_lists.cmake)
brellis_define_flags(flags ${DEFINES})
execute_process(COMMAND ${COMPILER} -E -P ${flags} -x c ${HEADER}
                OUTPUT_VARIABLE declarations RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot preprocess ${HEADER}:\n${errors}")
endif()
# A name directly followed by its parameter list is a declared function; a typedef of a function
# pointer, (*bl_name)(...), is not matched since a parenthesis closes the name.
string(REGEX MATCHALL "bl_[A-Za-z0-9_]+[ \t\n]*\\(" calls "${declarations}")
set(names)
foreach(call ${calls})
  string(REGEX REPLACE "[ \t\n]*\\($" "" name "${call}")
  list(APPEND names ${name})
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
if(NOT names)
  message(FATAL_ERROR "${HEADER} declares no operations")
endif()
list(JOIN names ";\n    " BRELLIS_EXPORTED_NAMES)
set(BRELLIS_EXPORTED_NAMES "    ${BRELLIS_EXPORTED_NAMES};")
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
