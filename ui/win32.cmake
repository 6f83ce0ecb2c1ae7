# The window on Win32: the main window with its controls, the banner and the
# control changes other threads ask for. GDI and user32 only.
add_library(keyharp_ui STATIC
  main_window_win32.cpp main_window_win32.h
  banner.cpp banner.h
  controls_win32.cpp controls.h control_registry_win32.h
  window_layout.h resources_win32.h)
target_include_directories(keyharp_ui PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(keyharp_ui PUBLIC gdi32 user32 Threads::Threads)
keyharp_warnings(keyharp_ui)

# The program's icon (made from icons/keyharp-256.png and keyharp-48.png:
#   convert keyharp-256.png keyharp-48.png \( keyharp-256.png -resize 32x32 \)
#     \( keyharp-256.png -resize 16x16 \) keyharp.ico)
# and its manifest. A resource object defines no symbol, so it goes straight
# onto the programs that link the window.
add_library(keyharp_ui_resources OBJECT keyharp_win32.rc)
set_source_files_properties(keyharp_win32.rc PROPERTIES
  OBJECT_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/icons/keyharp.ico;${CMAKE_CURRENT_SOURCE_DIR}/keyharp_win32.manifest")
target_include_directories(keyharp_ui_resources PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(keyharp_ui INTERFACE $<TARGET_OBJECTS:keyharp_ui_resources>)
add_dependencies(keyharp_ui keyharp_ui_resources)

if(KEYHARP_TESTS)
  # Needs a display: under wine, an X server (tools/with-test-services.sh).
  # One test for the whole program: each wine process with windows takes
  # seconds to start.
  add_executable(keyharp_ui_win32_test main_window_win32_test.cpp)
  target_link_libraries(keyharp_ui_win32_test PRIVATE keyharp_ui GTest::gtest ${KEYHARP_GTEST_MAIN})
  keyharp_warnings(keyharp_ui_win32_test)
  add_test(NAME keyharp_ui_win32_test COMMAND keyharp_ui_win32_test)
  set_tests_properties(keyharp_ui_win32_test PROPERTIES LABELS "windows;x11" TIMEOUT 300)
endif()
