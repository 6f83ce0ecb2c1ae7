#pragma once
// Key readings from the system's asynchronous key state: the whole keyboard,
// whichever window has the focus.

#include "hotkeys/hotkey_table.h"

namespace keyharp {

// GetAsyncKeyState for every code 1..255, in ascending order, once per read.
// Its value is already a reading: the top bit is set while the key is down,
// the low bit when it was pressed since the previous call. Polling thread only.
// Needs no set-up: the key state is there for every process.
class KeyboardReaderWin32 final : public KeyboardReader {
public:
    void read_all(KeySnapshot& out) override;
};

}  // namespace keyharp
