# Key readings from GetAsyncKeyState and the poll tick on a thread timer.
add_library(keyharp_hotkeys_win32 STATIC async_keyboard_win32.cpp async_keyboard_win32.h
  win32_poll_timer.cpp win32_poll_timer.h)
target_include_directories(keyharp_hotkeys_win32 PUBLIC ${PROJECT_SOURCE_DIR})
# winmm: the system clock's period (timeBeginPeriod).
target_link_libraries(keyharp_hotkeys_win32 PUBLIC keyharp_hotkeys PRIVATE winmm)
keyharp_warnings(keyharp_hotkeys_win32)

if(KEYHARP_TESTS)
  keyharp_test(keyharp_win32_poll_timer_test SOURCES win32_poll_timer_test.cpp
    LIBS keyharp_hotkeys_win32 LABELS unit)
endif()
