#pragma once
// The test X server's keyboard: Num Lock, and presses as a person makes them.
// No Xlib in this header: its macros clash with names in gtest and Qt.
#include <chrono>
#include <initializer_list>
#include <string>

namespace keyharp::e2e {

// Keypad 0..7 on the X server's default map. Typing them by keycode keeps
// xdotool from switching Num Lock on its own.
inline constexpr int kKeypadKeycodes[] = {90, 87, 88, 89, 83, 84, 85, 79};

// Whether Num Lock is on, as the server's XKB state says; false without a display.
bool num_lock_on();

// Switches Num Lock on or off and waits until the server says it is.
bool set_num_lock(bool on);

// Presses and releases each key (xdotool's names or keycodes) in turn, held
// long enough for the program's 10 ms poll to see it down: a key that goes
// down and up between two polls is a tap, not a press. A program slowed down
// (under valgrind, say) reads the keyboard late and needs longer holds.
void press_keys(std::initializer_list<std::string> keys,
                std::chrono::milliseconds hold = std::chrono::milliseconds(50));

}  // namespace keyharp::e2e
