/*
 * Decides whether keys are read through evdev, from the option's text and the session's
 * environment variables.
 */
#include "app/keyboard_choice.h"

namespace keyharp {

std::optional<KeyboardChoice> parse_keyboard_choice(std::string_view text)
{
    if (text == "auto")
        return KeyboardChoice::automatic;
    if (text == "x11")
        return KeyboardChoice::x11;
    if (text == "evdev")
        return KeyboardChoice::evdev;
    return std::nullopt;
}

bool is_wayland_session(const char* xdg_session_type, const char* wayland_display)
{
    // Null is ruled out first, since a string_view must not be built from it.
    if (xdg_session_type != nullptr && std::string_view(xdg_session_type) == "wayland")
        return true;
    // Set but empty counts as unset.
    return wayland_display != nullptr && *wayland_display != '\0';
}

bool wants_evdev(KeyboardChoice choice, bool wayland_session)
{
    // Only automatic looks at the session; a named binding overrides it.
    switch (choice) {
    case KeyboardChoice::x11: return false;
    case KeyboardChoice::evdev: return true;
    case KeyboardChoice::automatic: return wayland_session;
    }
    return false;
}

}  // namespace keyharp
