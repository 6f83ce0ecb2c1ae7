/*
 * Checks the parsing, the Wayland test and the choice of binding with the session passed in as
 * arguments, so the environment the tests run in plays no part.
 */
#include "app/keyboard_choice.h"

#include <gtest/gtest.h>

namespace keyharp {
namespace {

TEST(KeyboardChoice, OnlyTheThreeNamesAreAccepted)
{
    EXPECT_EQ(parse_keyboard_choice("auto"), KeyboardChoice::automatic);
    EXPECT_EQ(parse_keyboard_choice("x11"), KeyboardChoice::x11);
    EXPECT_EQ(parse_keyboard_choice("evdev"), KeyboardChoice::evdev);
    // Matching is exact: a capital, a trailing space or an added value is refused.
    for (const char* wrong : {"", "X11", "wayland", "evdev ", "auto=1"})
        EXPECT_FALSE(parse_keyboard_choice(wrong)) << wrong;
}

struct SessionCase {
    const char* session_type;
    const char* wayland_display;
    bool wayland;
};

TEST(KeyboardChoice, WaylandSessionIsToldByEitherVariable)
{
    // Type "x11" with display "wayland-0" still counts as Wayland, because the second variable is
    // enough by itself; an empty one is not.
    const SessionCase cases[] = {
        {"wayland", nullptr, true}, {nullptr, "wayland-0", true}, {"x11", "wayland-0", true},
        {"x11", nullptr, false},    {nullptr, nullptr, false},    {"tty", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_wayland_session(c.session_type, c.wayland_display), c.wayland)
            << (c.session_type ? c.session_type : "(unset)") << " / "
            << (c.wayland_display ? c.wayland_display : "(unset)");
}

TEST(KeyboardChoice, AutoWantsEvdevOnWaylandOnly)
{
    EXPECT_TRUE(wants_evdev(KeyboardChoice::automatic, true));
    EXPECT_FALSE(wants_evdev(KeyboardChoice::automatic, false));
    // A named binding holds against the session: evdev off Wayland, x11 on it.
    EXPECT_TRUE(wants_evdev(KeyboardChoice::evdev, false));
    EXPECT_FALSE(wants_evdev(KeyboardChoice::x11, true));
}

}  // namespace
}  // namespace keyharp
