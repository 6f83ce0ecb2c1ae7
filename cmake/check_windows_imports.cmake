# Fails when a Windows program imports a DLL that only a mingw installation
# has (its C++ run time, winpthreads, zlib): a program copied alone to another
# machine would not start there. Run by ctest:
#   cmake -DOBJDUMP=<objdump> -DPROGRAM=<program.exe> -P check_windows_imports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
if(NOT lines)
  message(FATAL_ERROR "${PROGRAM} lists no imported DLL at all")
endif()
set(foreign)
foreach(line IN LISTS lines)
  string(REPLACE "DLL Name: " "" dll "${line}")
  string(TOLOWER "${dll}" dll)
  message(STATUS "imports ${dll}")
  if(dll MATCHES "^lib.*\\.dll$" OR dll MATCHES "^zlib")
    list(APPEND foreign ${dll})
  endif()
endforeach()
if(foreign)
  message(FATAL_ERROR "${PROGRAM} needs DLLs that Windows does not have: ${foreign}")
endif()
