#pragma once
// Runs each fired handler on a detached thread of its own, one after another
// in the order they fired, so presses seen at different ticks take effect in
// tick order however the scheduler wakes the threads. A handler holds its
// turn until it returns or calls end_turn(): work that needs no order (reading
// and sounding a sample) goes after end_turn(), so a slow one never holds up
// the presses behind it.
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

    // Blocks until every handler started so far has returned or given up its
    // turn. For tests and measurements; the program never waits for its
    // handlers.
    void wait_idle();

    // Gives up the calling handler's turn: the next handler may start while
    // this one goes on. Does nothing on a thread that holds no turn (a direct
    // call, a thread of another runner) or when the turn was given up already.
    static void end_turn();

private:
    struct Turns;
    std::shared_ptr<Turns> turns_;
    uint64_t next_ticket_ = 0;
};

}  // namespace keyharp
