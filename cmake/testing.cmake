# How tests are declared: a GoogleTest program registered with CTest, its
# labels, the locks of tests that share something outside their process.

# A GoogleTest executable from the listed sources, registered with CTest, every
# test it holds carrying all of LABELS:
#
#   keyharp_test(keyharp_piano_test SOURCES piano_test.cpp LIBS keyharp_piano LABELS unit threads)
#
# OWN_MAIN: the sources bring their own main(). EMULATOR: a wrapper that runs
# the program, its test listing included (umockdev's preload library).
# TIMEOUT: seconds per test, for tests slower than CTest's default.
# Targets labelled "threads" are also gathered into the build target
# keyharp_thread_tests, for a tree that builds only those.
function(keyharp_test name)
  cmake_parse_arguments(T "OWN_MAIN" "EMULATOR;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set(main)
  if(NOT T_OWN_MAIN)
    set(main ${KEYHARP_GTEST_MAIN})
    if(NOT main)
      set(main GTest::gtest_main)
    endif()
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest ${main} GTest::gmock)
  if(T_EMULATOR)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${T_EMULATOR})
  endif()
  keyharp_warnings(${name})
  set(properties)
  if(T_TIMEOUT)
    set(properties PROPERTIES TIMEOUT ${T_TIMEOUT})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${properties})
  # gtest_discover_tests() flattens a list given in PROPERTIES (LABELS
  # "unit;threads" comes out as unit alone), and the discovered tests exist
  # only when ctest reads the build tree: the labels are set there, by a file
  # run after the one that adds the tests.
  set_property(TARGET ${name} PROPERTY KEYHARP_TEST_LABELS "${T_LABELS}")
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  file(WRITE "${script}"
    "if(DEFINED ${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  if("threads" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY KEYHARP_THREAD_TEST_TARGETS ${name})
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
