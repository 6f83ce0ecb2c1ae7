# Temporary folders, file marks and links for the file-step tests, on Linux
# and on Windows alike.
if(NOT TARGET keyharp_test_files)
  add_library(keyharp_test_files STATIC ${CMAKE_CURRENT_LIST_DIR}/test_files.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_files.h)
  if(WIN32)
    target_sources(keyharp_test_files PRIVATE ${CMAKE_CURRENT_LIST_DIR}/test_files_win32.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_files_win32.h)
  else()
    target_sources(keyharp_test_files PRIVATE ${CMAKE_CURRENT_LIST_DIR}/test_files_posix.cpp)
  endif()
  target_include_directories(keyharp_test_files PUBLIC ${PROJECT_SOURCE_DIR})
  keyharp_warnings(keyharp_test_files)
  if(WIN32)
    # Another process that holds a file open for a moment, or claims a
    # folder as another Keyharp would.
    add_executable(keyharp_hold_file ${CMAKE_CURRENT_LIST_DIR}/hold_file_win32.cpp)
    target_link_libraries(keyharp_hold_file PRIVATE shell32 keyharp_file_system)
    keyharp_warnings(keyharp_hold_file)
  endif()
endif()
