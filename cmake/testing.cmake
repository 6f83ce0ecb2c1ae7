# How tests are declared: a GoogleTest program registered with CTest, its
# labels, the locks of tests that share something outside their process.

# A GoogleTest executable from the listed sources, registered with CTest.
function(keyharp_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(NOT KEYHARP_GTEST_MAIN)
    set(KEYHARP_GTEST_MAIN GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest ${KEYHARP_GTEST_MAIN} GTest::gmock)
  keyharp_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
endfunction()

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
