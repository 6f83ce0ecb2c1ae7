// The Windows poll timer: its ticks come through the owning thread's message
// loop, it starts once, and it stops with its owner.
#include "hotkeys/poll_timer_win32.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <memory>
#include <thread>

namespace keyharp {
namespace {

using namespace std::chrono_literals;

// Dispatches this thread's messages until done() holds or the limit passes.
template <typename Done>
bool pump_until(Done done, std::chrono::milliseconds limit = 10s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // zero limit.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        MSG message;
        // The null window filter also takes messages that belong to no window, such as a thread
        // timer's WM_TIMER; dispatching that message is what calls the tick.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        // Sleeps until a message arrives, but for 5 ms at most, so the loop neither spins nor
        // misses its deadline when the queue stays empty.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return true;
}

TEST(PollTimerWin32, TicksOnTheStartingThreadThroughItsMessageLoop)
{
    const auto timer = std::make_unique<PollTimerWin32>();
    int ticks = 0;
    bool elsewhere = false;
    const DWORD owner = GetCurrentThreadId();
    timer->start(10, [&] {
        ++ticks;
        // Once true it stays true, so a single tick on a wrong thread is not hidden by later ones.
        elsewhere = elsewhere || GetCurrentThreadId() != owner;
    });
    ASSERT_TRUE(timer->running());
    EXPECT_TRUE(pump_until([&] { return ticks >= 5; })) << "the timer did not tick";
    EXPECT_FALSE(elsewhere);
}

TEST(PollTimerWin32, OnlyTheFirstStartCounts)
{
    const auto timer = std::make_unique<PollTimerWin32>();
    int first = 0;
    int second = 0;
    // Period 0 selects the default 10 ms: three ticks take about 30 ms, long enough for a 5 ms
    // timer to show itself.
    timer->start(0, [&] { ++first; });
    timer->start(5, [&] { ++second; });
    EXPECT_TRUE(pump_until([&] { return first >= 3; }));
    EXPECT_EQ(second, 0);
}

TEST(PollTimerWin32, NoTickAfterItsOwnerIsGoneWhileAnotherKeepsTicking)
{
    int gone_ticks = 0;
    int other_ticks = 0;
    const auto other = std::make_unique<PollTimerWin32>();
    other->start(10, [&] { ++other_ticks; });
    {
        const auto timer = std::make_unique<PollTimerWin32>();
        timer->start(10, [&] { ++gone_ticks; });
        ASSERT_TRUE(pump_until([&] { return gone_ticks >= 1; }));
    }
    const int at_end = gone_ticks;
    const int other_at_end = other_ticks;
    // Ten periods of the timer that stays.
    EXPECT_TRUE(pump_until([&] { return other_ticks >= other_at_end + 10; }));
    EXPECT_EQ(gone_ticks, at_end);
}

TEST(PollTimerWin32, TimersOfTwoThreadsTickEachOnItsOwn)
{
    int main_ticks = 0;
    const auto timer = std::make_unique<PollTimerWin32>();
    timer->start(10, [&] { ++main_ticks; });
    bool other_ticked = false;
    std::thread other([&] {
        // Created, pumped and destroyed on this thread, because the destructor finds the map entry
        // by the current thread's id.
        const auto own = std::make_unique<PollTimerWin32>();
        int ticks = 0;
        own->start(10, [&] { ++ticks; });
        other_ticked = pump_until([&] { return ticks >= 3; });
    });
    // EXPECT, not ASSERT: returning before the join would destroy a joinable std::thread and
    // terminate the process.
    EXPECT_TRUE(pump_until([&] { return main_ticks >= 3; }));
    // The join also makes the plain bool other_ticked readable here without a race.
    other.join();
    EXPECT_TRUE(other_ticked);
}

}  // namespace
}  // namespace keyharp
