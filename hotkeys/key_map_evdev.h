#pragma once
// The kernel's key codes (KEY_*) on the key map: a keyboard device knows no
// layout, so each key is read by its position with a US keyboard's symbols.

#include "hotkeys/key_map.h"

namespace keyharp {

// The codes of a kernel key code, read as on a US keyboard.
KeyCodes evdev_key_codes(unsigned code);

}  // namespace keyharp
