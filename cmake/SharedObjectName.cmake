# vx_soname(<variable> <library file>): the name the dynamic loader knows the library by
# (its SONAME), for a library the code loads with dlopen when it is first needed instead of
# linking it, so that a process that never needs it does not map and bind it at start.
function(vx_soname variable library)
  execute_process(COMMAND objdump -p ${library} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
  string(REGEX MATCH "SONAME +([^ \n]+)" _ "${dynamic}")
  if(failed OR NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "no SONAME found in ${library}")
  endif()
  set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
