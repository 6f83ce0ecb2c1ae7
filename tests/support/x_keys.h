#pragma once
// The test X server's keyboard: Num Lock, and presses as a person makes them.
// No Xlib in this header: its macros clash with names in gtest and Qt.
#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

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

// Presses the keycodes in order, one starting every period, each held for
// hold, in one xdotool run (presses of different keys overlap when hold >
// period). A key must not come round again while it is still held.
void press_keys(const std::vector<int>& keycodes, std::chrono::milliseconds period,
                std::chrono::milliseconds hold);

// Holds key down (xdotool's name or a keycode) until effect() holds or the
// limit passes, then releases it; whether the effect was seen. A press is
// seen only if a poll finds the key down, which a loaded machine may delay
// by far more than any fixed hold: hold it until its effect shows instead.
bool hold_until(const std::string& key, const std::function<bool()>& effect,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

// Keeps a key or a mouse button down (xdotool's arguments for down and up)
// until release() or the end of its life, even when a test fails early.
class Held {
public:
    Held(const std::string& down, std::string up);
    ~Held() { release(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    bool ok() const { return ok_; }
    void release();

private:
    std::string up_;
    bool ok_ = false;
};

// A key held so: a letter chosen by a digit key, say, stays chosen at least
// until the keypad key pressed during it was seen.
class HeldKey : public Held {
public:
    explicit HeldKey(const std::string& key) : Held("keydown " + key, "keyup " + key) {}
};

}  // namespace keyharp::e2e
