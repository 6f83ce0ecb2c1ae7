#pragma once
// Which keyboard binding reads the piano's keys: the X11 one sees the whole
// keyboard on an X11 session but, on Wayland, only keys typed into X11
// windows; the evdev one reads the keyboards themselves wherever the user may.

#include <optional>
#include <string_view>

namespace keyharp {

enum class KeyboardChoice { automatic, x11, evdev };

// "auto", "x11" or "evdev"; nullopt for anything else.
std::optional<KeyboardChoice> parse_keyboard_choice(std::string_view text);

// A Wayland session, as the session's environment says (either variable may
// be null when unset).
bool is_wayland_session(const char* xdg_session_type, const char* wayland_display);

// Whether the evdev binding is the one wanted, before asking whether any
// keyboard can be read with it.
bool wants_evdev(KeyboardChoice choice, bool wayland_session);

}  // namespace keyharp
