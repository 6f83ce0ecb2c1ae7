# The archive tool gives the same bytes on every run, whatever order it is
# given the samples in: the build's output must not depend on the moment or
# on how the file system lists data/raw.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(reversed ${SAMPLES})
list(REVERSE reversed)
execute_process(COMMAND ${TOOL} ${WORK}/first.zip ${SAMPLES} RESULT_VARIABLE first)
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 2)  # a new DOS time stamp, were any taken
execute_process(COMMAND ${TOOL} ${WORK}/second.zip ${reversed} RESULT_VARIABLE second)
if(NOT first EQUAL 0 OR NOT second EQUAL 0)
  message(FATAL_ERROR "make_bank_zip failed: ${first} / ${second}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/first.zip ${WORK}/second.zip RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "two runs of make_bank_zip gave different archives")
endif()
file(REMOVE_RECURSE ${WORK})
