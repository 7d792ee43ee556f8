# The installed shared library's interface: it exports exactly the operations brellis.h declares (as the
# C compiler reads the header, with the build's defines), its calls to its own functions go through no
# procedure linkage table, and a program defining bl_ names of its own does not replace the library's.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../support/run_steps.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/brellis_symbol_lists.cmake)
set(library ${PREFIX}/${LIBDIR}/libbrellis.so.${VERSION})
set(header ${PREFIX}/include/brellis.h)
set(work ${WORK_DIR}/shared_interface)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

# The declared functions, from the compiler's own list of the prototypes it read (-aux-info).
brellis_define_flags(flags ${DEFINES})
run(${GCC} -aux-info ${work}/prototypes.txt -fsyntax-only ${flags} -x c ${header})
file(STRINGS ${work}/prototypes.txt prototypes REGEX "brellis\\.h:[0-9]+:")
set(declared)
foreach(prototype ${prototypes})
  string(REGEX REPLACE "^/\\*[^*]*\\*/ *" "" prototype "${prototype}")
  string(REGEX MATCH "([A-Za-z_][A-Za-z0-9_]*) \\(" name "${prototype}")
  list(APPEND declared ${CMAKE_MATCH_1})
endforeach()
list(REMOVE_DUPLICATES declared)
list(SORT declared)

brellis_defined_symbols(${NM} ${library} exported)
list(SORT exported)

set(undeclared ${exported})
list(REMOVE_ITEM undeclared ${declared})
set(missing ${declared})
list(REMOVE_ITEM missing ${exported})
if(undeclared OR missing)
  message(FATAL_ERROR "${library} exports names brellis.h does not declare: '${undeclared}'\n"
                      "and lacks names it declares: '${missing}'")
endif()

# A call through the procedure linkage table is one the dynamic linker may send elsewhere.
execute_process(COMMAND ${READELF} --relocs --wide ${library} OUTPUT_VARIABLE relocations)
string(REGEX MATCH "'\\.rela?\\.plt'.*" plt "${relocations}")
string(FIND "${plt}" "\nRelocation section" next)
string(SUBSTRING "${plt}" 0 ${next} plt)
set(interposable)
foreach(symbol ${exported})
  if(plt MATCHES " ${symbol}[ +\n]")
    list(APPEND interposable ${symbol})
  endif()
endforeach()
if(interposable)
  message(FATAL_ERROR "${library} calls its own functions through the linkage table: ${interposable}")
endif()

run(${CXX} -std=c++17 ${CMAKE_CURRENT_LIST_DIR}/interposer/own_allocator.cpp -I${PREFIX}/include
    -L${PREFIX}/${LIBDIR} -lbrellis -Wl,-rpath,${PREFIX}/${LIBDIR} -o ${work}/own_allocator)
needed_libraries(${work}/own_allocator needed)
if(NOT "libbrellis.so.${MAJOR}" IN_LIST needed)
  message(FATAL_ERROR "the program does not load libbrellis.so.${MAJOR}: ${needed}")
endif()
run(${work}/own_allocator)
