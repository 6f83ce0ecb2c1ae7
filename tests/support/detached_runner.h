#pragma once
// The plain way to run a firing entry's handler, for tests of the hotkey table
// without the piano's turn-taking: a new detached thread per press, or a
// synchronous call on the polling thread.

#include "hotkeys/hotkey_table.h"

namespace keyharp {

class DetachedThreadRunner final : public HandlerRunner {
public:
    // Thread rule: called on the polling thread. Nobody waits for the thread;
    // if it cannot be started the press is lost and nothing is reported.
    void start_thread(HotkeyHandler handler, int32_t id) override;
    // Thread rule: runs handler(id) on the calling (polling) thread.
    void call_direct(HotkeyHandler handler, int32_t id) override;
};

}  // namespace keyharp
