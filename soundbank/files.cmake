# The file-system binding under the portable sound bank, player and paths:
# POSIX calls on Linux, wide (UTF-16) Win32 calls on Windows.
if(WIN32)
  add_library(keyharp_file_system STATIC file_system.h file_system_win32.cpp utf16_win32.cpp utf16_win32.h)
  target_sources(keyharp_paths PRIVATE paths_win32.cpp)
  # The known-folder call and its folder ids.
  target_link_libraries(keyharp_paths PRIVATE shell32 ole32 uuid)
else()
  add_library(keyharp_file_system STATIC file_system.h file_system_posix.cpp file_descriptor_posix.h)
  target_sources(keyharp_paths PRIVATE paths_posix.cpp)
endif()
target_include_directories(keyharp_file_system PUBLIC ${PROJECT_SOURCE_DIR})
keyharp_warnings(keyharp_file_system)
target_link_libraries(keyharp_paths PRIVATE keyharp_file_system)

if(KEYHARP_TESTS)
  include(${PROJECT_SOURCE_DIR}/tests/support/test_files.cmake)
  keyharp_test(keyharp_file_system_test SOURCES file_system_test.cpp
    LIBS keyharp_file_system keyharp_test_files LABELS bank)
  keyharp_test_labels(keyharp_file_system_test bank unit)
  if(WIN32)
    keyharp_test(keyharp_file_system_win32_test SOURCES file_system_win32_test.cpp
      LIBS keyharp_file_system keyharp_test_files LABELS bank)
    keyharp_test_labels(keyharp_file_system_win32_test bank unit)
  endif()
endif()
