# What a Windows build needs that Debian does not ship for mingw, and how its
# programs run on the build machine.

enable_language(RC)
# The version as Windows writes it, three numbers (project(VERSION 1.0) leaves
# the third empty): the programs' version resource and the test that reads it.
set(KEYHARP_VERSION_PATCH 0)
if(NOT "${PROJECT_VERSION_PATCH}" STREQUAL "")
  set(KEYHARP_VERSION_PATCH ${PROJECT_VERSION_PATCH})
endif()
set(KEYHARP_VERSION_NUMBERS ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${KEYHARP_VERSION_PATCH})
# Paths cross the platform calls as UTF-16: the wide calls are the plain ones.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

# minizip's unzip code (and zip, which the tests and the archive packer use),
# built from the source that scripts/fetch-minizip.sh fetches.
set(KEYHARP_MINIZIP_SOURCE_DIR "" CACHE PATH "Unpacked minizip source (unzip.c, ioapi.c, ...)")
if(NOT EXISTS "${KEYHARP_MINIZIP_SOURCE_DIR}/unzip.c")
  message(FATAL_ERROR "KEYHARP_MINIZIP_SOURCE_DIR must name the unpacked minizip source "
    "(scripts/fetch-minizip.sh fetches it)")
endif()
find_package(ZLIB REQUIRED)
# The headers are included as <minizip/...>, as from the system's package.
set(minizip_include ${CMAKE_BINARY_DIR}/minizip-include)
foreach(header IN ITEMS unzip.h zip.h ioapi.h iowin32.h crypt.h)
  configure_file(${KEYHARP_MINIZIP_SOURCE_DIR}/${header} ${minizip_include}/minizip/${header} COPYONLY)
endforeach()
set(minizip_sources)
foreach(source IN ITEMS unzip.c zip.c ioapi.c iowin32.c)
  list(APPEND minizip_sources ${KEYHARP_MINIZIP_SOURCE_DIR}/${source})
endforeach()
add_library(keyharp_minizip STATIC ${minizip_sources})
target_include_directories(keyharp_minizip PUBLIC ${minizip_include}
  PRIVATE ${KEYHARP_MINIZIP_SOURCE_DIR})
target_link_libraries(keyharp_minizip PUBLIC ZLIB::ZLIB)
# The name the Linux build gets from pkg-config, so the targets link it alike.
add_library(PkgConfig::MINIZIP INTERFACE IMPORTED)
target_link_libraries(PkgConfig::MINIZIP INTERFACE keyharp_minizip)

# Programs built here (the archive packer at build time, the tests) run under
# wine, in a prefix of this build's own unless another build's is named (the
# 32-bit build shares the 64-bit one's: one WoW64 prefix runs both).
set(KEYHARP_WINE_DIR ${CMAKE_BINARY_DIR}/wine CACHE PATH "The wine folder (tools/wine-run.sh) the build's programs run in")
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tools/wine-run.sh ${KEYHARP_WINE_DIR})
endif()

# GoogleTest from Debian's source package, built for the target.
if(KEYHARP_TESTS)
  set(KEYHARP_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest source")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${KEYHARP_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # The tests' own entry, which ends the process without the run time's exit.
  add_library(keyharp_gtest_main_win32 STATIC ${PROJECT_SOURCE_DIR}/tests/support/gtest_main_win32.cpp)
  target_link_libraries(keyharp_gtest_main_win32 PUBLIC GTest::gtest)
  set(KEYHARP_GTEST_MAIN keyharp_gtest_main_win32)
endif()

# Run at the end of the configuration, when the program's target exists.
function(keyharp_windows_program)
  # The one file to copy, at the top of the build folder.
  if(TARGET keyharp)
    set_target_properties(keyharp PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  endif()
  if(NOT KEYHARP_TESTS)
    return()
  endif()
  # No program may import a DLL of mingw's (-static links the run times in):
  # checked on the program and on a test program, which links the same run
  # times and threads.
  find_program(KEYHARP_OBJDUMP NAMES ${CMAKE_OBJDUMP} ${KEYHARP_MINGW_TRIPLE}-objdump REQUIRED)
  foreach(target IN ITEMS keyharp keyharp_piano_test)
    if(TARGET ${target})
      add_test(NAME windows_imports_${target} COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${KEYHARP_OBJDUMP}
        -DPROGRAM=$<TARGET_FILE:${target}> -P ${PROJECT_SOURCE_DIR}/cmake/check_windows_imports.cmake)
      set_tests_properties(windows_imports_${target} PROPERTIES LABELS unit)
    endif()
  endforeach()
  if(KEYHARP_PROGRAM_I686)
    add_test(NAME windows_imports_keyharp_i686 COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${KEYHARP_OBJDUMP}
      -DPROGRAM=${KEYHARP_PROGRAM_I686} -P ${PROJECT_SOURCE_DIR}/cmake/check_windows_imports.cmake)
    set_tests_properties(windows_imports_keyharp_i686 PROPERTIES LABELS unit)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL keyharp_windows_program)
