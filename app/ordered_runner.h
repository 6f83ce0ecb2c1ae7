#pragma once
// Runs each fired handler on a detached thread of its own, one after another
// in the order they fired, so presses seen at different ticks take effect in
// tick order however the scheduler wakes the threads.
//
// Thread rule: start_thread() and call_direct() on the polling thread only.
// The threads never touch the runner itself, so it may be destroyed while
// handlers still run.
#include "hotkeys/hotkey_table.h"

#include <cstdint>
#include <memory>

namespace keyharp {

class OrderedThreadRunner final : public HandlerRunner {
public:
    OrderedThreadRunner();
    ~OrderedThreadRunner() override;

    void start_thread(HotkeyHandler handler, int32_t id) override;
    void call_direct(HotkeyHandler handler, int32_t id) override;

    // Blocks until every handler started so far has returned. For tests and
    // measurements; the program never waits for its handlers.
    void wait_idle();

private:
    struct Turns;
    std::shared_ptr<Turns> turns_;
    uint64_t next_ticket_ = 0;
};

}  // namespace keyharp
