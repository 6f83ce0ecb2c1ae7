#pragma once
// Test helpers that act on the X display the way a user would: xdotool for
// keys and buttons, Num Lock, a window of our own to take the focus, a
// keyboard grab by another client, a remapped key. No Xlib in this header, so
// Qt tests can use it too.

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace keyharp::testing {

// Whether an X display can be opened, and whether the run demands one
// (KEYHARP_TEST_SERVICES=1: a missing display is a failure, not a skip; the
// same as e2e::services_required).
bool display_available();
bool services_required();

#define KEYHARP_REQUIRE_DISPLAY()                                                   \
    do {                                                                            \
        if (!::keyharp::testing::display_available()) {                             \
            if (::keyharp::testing::services_required())                            \
                FAIL() << "no X display, but KEYHARP_TEST_SERVICES=1";              \
            GTEST_SKIP() << "no X display";                                         \
        }                                                                           \
    } while (0)

// Runs `xdotool <args>`; true when it exits with 0.
bool xdotool(const std::string& args);

// A connection of the test's own to the display. Restores Num Lock, releases
// its grab, restores remapped keys and destroys its windows when it goes.
class X11Session {
public:
    static std::unique_ptr<X11Session> open();
    ~X11Session();
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    bool num_lock_on();
    // Toggles Num Lock with xdotool when needed; true once the server reports it.
    bool set_num_lock(bool on);

    // A plain mapped top-level window, given the input focus (through the
    // window manager when there is one). Returns its id, 0 on failure.
    unsigned long create_focused_window();
    unsigned long focused_window();

    // Puts the pointer at (x, y) in window; done once this returns. (xdotool's
    // mousemove --sync waits 15 s when the pointer is already there.)
    void move_pointer(unsigned long window, int x, int y);

    // Grabs the keyboard for a window of this connection, as a menu would.
    bool grab_keyboard(unsigned long window);

    // Maps keycode to this one keysym (by name) until the session ends.
    bool remap_key(int keycode, const std::string& keysym);

    // Waits until the server has processed everything sent so far.
    void sync();

private:
    struct State;
    explicit X11Session(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// A keyboard of its own on the display, as plugging one in adds: a new master
// keyboard with its own XTEST device, so the input device hierarchy changes
// when it is added and when it is removed. Removed, if still there, when it
// goes.
class ExtraKeyboard {
public:
    // Nullptr when the server refuses the new device.
    static std::unique_ptr<ExtraKeyboard> add(const std::string& name);
    ~ExtraKeyboard();
    ExtraKeyboard(const ExtraKeyboard&) = delete;
    ExtraKeyboard& operator=(const ExtraKeyboard&) = delete;

    // Presses keycode on this keyboard alone; done once this returns.
    bool press(int keycode);
    // Unplugs it: whatever it holds down goes with it. Done once this returns.
    bool remove();

private:
    struct State;
    explicit ExtraKeyboard(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace keyharp::testing
