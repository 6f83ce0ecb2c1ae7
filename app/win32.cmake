# The frame on Windows: start-up, the window's events, the message loop, the
# exit processing; the piano's pending-messages step.
add_library(keyharp_app STATIC app_frame_win32.cpp app_frame_win32.h
  pending_messages_win32.cpp pending_messages_win32.h)
target_include_directories(keyharp_app PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(keyharp_app PUBLIC keyharp_piano keyharp_hotkeys_win32 keyharp_ui keyharp_paths
  keyharp_player keyharp_soundbank keyharp_file_system)
keyharp_warnings(keyharp_app)

# A window program (no console), entered at wWinMain.
add_executable(keyharp WIN32 main_win32.cpp)
target_link_libraries(keyharp PRIVATE keyharp_app)
target_link_options(keyharp PRIVATE -municode)
keyharp_warnings(keyharp)
