# Fails when a program has the dynamic loader load a library matching LIBRARY
# (a regular expression) at its start, directly or through another library.
#   cmake -DPROGRAM=<program> -DLIBRARY=<regex> -P check_not_loaded.cmake
find_program(LDD ldd REQUIRED)
execute_process(COMMAND ${LDD} ${PROGRAM} OUTPUT_VARIABLE loaded RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ldd could not read ${PROGRAM}")
endif()
string(REGEX MATCHALL "[^ \t\n]+\\.so[^ \t\n]*" libraries "${loaded}")
# Qt is always there; without it the list was not read at all.
if(NOT libraries MATCHES "libQt6Core")
  message(FATAL_ERROR "no libraries read from ldd:\n${loaded}")
endif()
foreach(library IN LISTS libraries)
  if(library MATCHES "${LIBRARY}")
    message(FATAL_ERROR "${PROGRAM} loads ${library} at its start")
  endif()
endforeach()
