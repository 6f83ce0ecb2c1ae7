#pragma once
// The WASAPI output's threads: the render thread, which alone makes the audio
// calls and mixes, and the watchdog that ends the voices of a device call that
// does not come back. Callers reach them only through Shared.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "base/unique_handle_win32.h"
#include "soundbank/player/player_voice.h"

namespace keyharp::wasapi {

using Clock = std::chrono::steady_clock;

// What the callers and the render thread share; the render thread holds a
// reference of its own, so it may outlive the output if a device hangs it.
struct Shared {
    std::mutex mutex;  // guards everything below but wake, device_changed and call_deadline
    std::condition_variable exited_changed;
    std::condition_variable watchdog;  // voices became live, or quit
    bool quit = false;
    bool exited = false;
    std::vector<std::shared_ptr<Voice>> live;      // started and not yet ended by us
    std::vector<std::shared_ptr<Voice>> incoming;  // not yet taken by the render thread
    UniqueHandle wake{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    std::atomic<bool> device_changed{false};
    // By when the render thread's current round of device calls must be back
    // (steady clock ticks), or 0 between rounds.
    std::atomic<Clock::rep> call_deadline{0};

    void set_call_deadline(Clock::duration allowed)
    {
        call_deadline.store((Clock::now() + allowed).time_since_epoch().count());
    }
    bool call_overdue() const
    {
        const Clock::rep deadline = call_deadline.load();
        return deadline != 0 && Clock::now().time_since_epoch().count() > deadline;
    }

    // Takes the voice out of the live list and ends it, outside the lock:
    // the end hook may take locks of its own.
    void finish(const std::shared_ptr<Voice>& voice)
    {
        {
            std::lock_guard lock(mutex);
            std::erase(live, voice);
        }
        voice->end();
    }
};

// The render thread's body: returns once quit is set, and sets exited.
void render(const std::shared_ptr<Shared>& shared);

// The watchdog thread's body: returns once quit is set.
void watch_render_thread(const std::shared_ptr<Shared>& shared);

}  // namespace keyharp::wasapi
