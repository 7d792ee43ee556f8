# The lists the export scripts compare: the preprocessor flags of a build's defines, and the dynamic
# symbols a shared object defines.

# brellis_define_flags(<out> <define>...): -D<define> for each define.
function(brellis_define_flags out)
  set(flags)
  foreach(define ${ARGN})
    list(APPEND flags -D${define})
  endforeach()
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

# brellis_defined_symbols(<nm> <shared object> <out>): the names of the dynamic symbols the object
# defines, in nm's order; stops when nm fails.
function(brellis_defined_symbols nm object out)
  execute_process(COMMAND ${nm} -D --defined-only ${object}
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${nm} failed on ${object}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  set(symbols)
  foreach(line ${lines})
    string(REGEX REPLACE "^.* " "" symbol "${line}")
    list(APPEND symbols ${symbol})
  endforeach()
  set(${out} ${symbols} PARENT_SCOPE)
endfunction()
