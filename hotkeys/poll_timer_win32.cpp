#include "hotkeys/poll_timer_win32.h"

#include <windows.h>
#include <timeapi.h>

#include <map>
#include <utility>

namespace keyharp {
namespace {

// A timer without a window reaches its routine with nothing but its id, and
// two threads' timers may have the same id: the thread tells them apart. Each
// thread touches only its own timer's entry, but the map is shared.
using TimerKey = std::pair<DWORD, UINT_PTR>;  // thread, timer id

struct Timers {
    SRWLOCK lock = SRWLOCK_INIT;
    std::map<TimerKey, std::function<void()>*> ticks;
};

Timers& timers()
{
    static Timers instance;
    return instance;
}

void CALLBACK on_timer(HWND, UINT, UINT_PTR id, DWORD)
{
    std::function<void()>* tick = nullptr;
    {
        Timers& all = timers();
        AcquireSRWLockShared(&all.lock);
        const auto it = all.ticks.find({GetCurrentThreadId(), id});
        if (it != all.ticks.end())
            tick = it->second;
        ReleaseSRWLockShared(&all.lock);
    }
    if (tick != nullptr && *tick)
        (*tick)();
}

constexpr UINT kTimerEventId = 16661;  // ignored by the system without a window

// Windows 11 stops honouring a process's finer clock while its windows are
// hidden or minimised, unless the process opts out: Keyharp is played just
// when another window is in front. Windows 10 refuses the flag it does not
// know, and does not throttle the clock either.
void keep_fine_clock_when_hidden()
{
    PROCESS_POWER_THROTTLING_STATE state{};
    state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
    state.ControlMask = PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION;
    state.StateMask = 0;  // managed by the process, and never ignored
    SetProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof(state));
}

}  // namespace

void PollTimerWin32::start(int period_ms, std::function<void()> tick)
{
    if (started_)
        return;
    started_ = true;
    tick_ = std::move(tick);
    const UINT period = static_cast<UINT>(poll_period_or_default(period_ms));
    keep_fine_clock_when_hidden();
    fine_clock_ = timeBeginPeriod(1) == TIMERR_NOERROR;

    Timers& all = timers();
    AcquireSRWLockExclusive(&all.lock);
    // Coalescing would let the system move ticks by up to a whole period.
    UINT_PTR id = SetCoalescableTimer(nullptr, kTimerEventId, period, on_timer, TIMERV_NO_COALESCING);
    if (id == 0)
        id = SetTimer(nullptr, kTimerEventId, period, on_timer);
    if (id != 0)
        all.ticks[{GetCurrentThreadId(), id}] = &tick_;
    ReleaseSRWLockExclusive(&all.lock);
    timer_id_ = id;
}

PollTimerWin32::~PollTimerWin32()
{
    if (timer_id_ != 0) {
        KillTimer(nullptr, static_cast<UINT_PTR>(timer_id_));
        Timers& all = timers();
        AcquireSRWLockExclusive(&all.lock);
        all.ticks.erase({GetCurrentThreadId(), static_cast<UINT_PTR>(timer_id_)});
        ReleaseSRWLockExclusive(&all.lock);
    }
    if (fine_clock_)
        timeEndPeriod(1);
}

}  // namespace keyharp
