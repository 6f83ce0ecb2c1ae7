#pragma once
// The poll tick on the Windows message loop.

#include <functional>
#include <memory>

#include "hotkeys/hotkey_table.h"

namespace keyharp {

// A thread timer (no window) whose ticks the owning thread's message loop
// dispatches, any modal loop on that thread included (a window being dragged
// by its caption keeps polling).
//
// A thread timer ticks on the system clock, 15.6 ms apart unless some process
// asks for a finer one: this one asks for 1 ms (timeBeginPeriod) for as long
// as it runs, also while Keyharp's window is hidden (Windows 11 would drop the
// request then), and is not coalesced with other timers, so 10 ms stays 10 ms.
//
// Thread rule: construct, start and destroy on one thread; its message loop
// runs the ticks. One running timer per thread.
class PollTimerWin32 final : public PollTimer {
public:
    // A timer the system refuses shows only when it is started (running()).
    PollTimerWin32() = default;
    ~PollTimerWin32() override;
    PollTimerWin32(const PollTimerWin32&) = delete;
    PollTimerWin32& operator=(const PollTimerWin32&) = delete;

    // Starts ticking every period_ms (<= 0: 10 ms). Only the first call counts.
    void start(int period_ms, std::function<void()> tick) override;

    // False when the system refused the timer: then nothing ever ticks.
    bool running() const { return timer_id_ != 0; }

private:
    std::function<void()> tick_;
    unsigned long long timer_id_ = 0;
    bool fine_clock_ = false;  // timeBeginPeriod(1) granted, owed an end
    bool started_ = false;
};

}  // namespace keyharp
