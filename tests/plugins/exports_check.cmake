# Fails unless the plug-in PLUGIN defines exactly one dynamic symbol, mexFunction.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/brellis_symbol_lists.cmake)
brellis_defined_symbols(${NM} ${PLUGIN} symbols)
if(NOT symbols STREQUAL "mexFunction")
  message(FATAL_ERROR "${PLUGIN} exports '${symbols}', not only mexFunction")
endif()
