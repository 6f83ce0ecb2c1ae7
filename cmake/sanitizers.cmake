# KEYHARP_SANITIZE=address,undefined or =thread builds every target of the
# tree with those sanitizers, so the whole suite can run under them.
set(KEYHARP_SANITIZE "" CACHE STRING "Sanitizers for every target: address,undefined or thread")
if(KEYHARP_SANITIZE)
  add_compile_options(-fsanitize=${KEYHARP_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${KEYHARP_SANITIZE})
  add_compile_definitions(KEYHARP_SANITIZED=1)
endif()

# Gives every test that gtest_discover_tests() finds in `target` all of these
# labels. (Its PROPERTIES list is flattened, so LABELS "unit;threads" would
# come out as the one label unit.) Call after the target's keyharp_test(), in
# the same directory:
#
#   keyharp_test_labels(keyharp_piano_test unit threads)
#
# The discovered tests exist only when ctest reads the build tree, so the
# labels are set there, by a file run after the one that adds the tests.
# Targets labelled "threads" are also gathered into the build target
# keyharp_thread_tests, for a tree that builds only those.
function(keyharp_test_labels target)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
  file(WRITE "${script}"
    "if(DEFINED ${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${ARGN}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  if("threads" IN_LIST ARGN)
    set_property(GLOBAL APPEND PROPERTY KEYHARP_THREAD_TEST_TARGETS ${target})
  endif()
endfunction()

# Tests discovered from target that share something outside the process
# (a file name, the wine user's desktop) run one at a time with every other
# test holding the same lock.
function(keyharp_test_lock target lock)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_lock.cmake")
  file(WRITE "${script}"
    "if(DEFINED ${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES RESOURCE_LOCK ${lock})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

function(keyharp_add_thread_tests_target)
  get_property(targets GLOBAL PROPERTY KEYHARP_THREAD_TEST_TARGETS)
  add_custom_target(keyharp_thread_tests)
  if(targets)
    add_dependencies(keyharp_thread_tests ${targets})
  endif()
endfunction()
cmake_language(DEFER CALL keyharp_add_thread_tests_target)
