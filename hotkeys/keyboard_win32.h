#pragma once
// Key readings from the system's asynchronous key state: the whole keyboard,
// whichever window has the focus.

#include <memory>

#include "hotkeys/hotkey_table.h"

namespace keyharp {

// GetAsyncKeyState for every code 1..255, in ascending order, once per read.
// Its value is already a reading: the top bit is set while the key is down,
// the low bit when it was pressed since the previous call. Polling thread only.
class AsyncKeyboardReader final : public KeyboardReader {
public:
    // Never null: the key state is there for every process.
    static std::unique_ptr<AsyncKeyboardReader> create();

    void read_all(KeySnapshot& out) override;

private:
    AsyncKeyboardReader() = default;
};

}  // namespace keyharp
