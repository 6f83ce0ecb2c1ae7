#pragma once
// Every keyboard of the machine, read from the kernel's input devices
// (/dev/input/event*, found through udev) as Windows virtual-key codes. Works
// on any session, Wayland included, wherever the user may read the devices.
//
// It has a keylogger's reach, so it behaves like the opposite of one: devices
// are opened read-only, non-blocking and close-on-exec; none is ever grabbed
// or written to, so the focused application keeps receiving every key; no key
// is kept beyond the current reading and none is logged.
//
// Keys are mapped by position with the US layout's symbols (a keyboard device
// knows no layout; key_map_evdev.h) onto key_map.h's list, as the X11 reader's
// are: the keypad reads as numbers with Num Lock on and as navigation keys
// with it off.
// Num Lock comes from the keyboards' Num Lock LEDs, which the compositor keeps
// in step with its own state: on when any keyboard's LED is lit. When no
// keyboard has a Num Lock LED it is taken as on, so a keyboard without one
// (a compact or a keypad-less keyboard) still reads the keypad as numbers.
//
// Keyboards plugged in later are read; one pulled out is dropped with its keys
// released. A key down before the reader started reads down. Events the
// kernel dropped (SYN_DROPPED) are recovered from the device's state.
//
// Thread rule: create, read and destroy on one thread (the polling thread);
// the device descriptors never leave it.

#include <cstddef>
#include <memory>

#include "hotkeys/hotkey_table.h"

namespace keyharp {

class KeyboardReaderEvdev : public KeyboardReader {
public:
    // Nullptr when udev cannot be reached. A reader with no readable keyboard
    // is still returned: keyboards() tells.
    static std::unique_ptr<KeyboardReaderEvdev> create();

    // How many keyboards are open now.
    virtual size_t keyboards() const = 0;
};

}  // namespace keyharp
