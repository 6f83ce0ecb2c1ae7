/*
 * Ties each libpulse object's release call to a C++ lifetime, so that early returns and resets
 * cannot leak it. The unique_ptr aliases cover objects released through the library table, while
 * the two event classes also keep the main loop API pointer that frees their event. Contexts and
 * streams are merely unreferenced here, so their owner must disconnect them first.
 */
#pragma once
// Move-only owners of the libpulse objects the PulseAudio output holds, and a
// scoped lock of the threaded main loop.
#include "soundbank/player/pulse_library.h"

#include <memory>
#include <utility>

namespace keyharp::pulse {

struct MainloopDeleter {
    void operator()(pa_threaded_mainloop* m) const
    {
        // Stopping joins the loop's thread, so this must run neither on that thread nor with the
        // loop's lock held, or it would wait forever.
        lib().pa_threaded_mainloop_stop(m);
        lib().pa_threaded_mainloop_free(m);
    }
};
using Mainloop = std::unique_ptr<pa_threaded_mainloop, MainloopDeleter>;

// Unreferences only; callbacks are cleared and the connection closed when the
// owner retires the context, which may happen inside its own callbacks.
struct ContextDeleter {
    void operator()(pa_context* c) const { lib().pa_context_unref(c); }
};
using Context = std::unique_ptr<pa_context, ContextDeleter>;

struct StreamDeleter {
    void operator()(pa_stream* s) const { lib().pa_stream_unref(s); }
};
using Stream = std::unique_ptr<pa_stream, StreamDeleter>;

struct OperationDeleter {
    void operator()(pa_operation* o) const
    {
        // A cancelled operation no longer calls back, so its callback cannot reach a user pointer
        // whose owner is being destroyed, such as the Lane given to the drain.
        if (lib().pa_operation_get_state(o) == PA_OPERATION_RUNNING)
            lib().pa_operation_cancel(o);
        lib().pa_operation_unref(o);
    }
};
using Operation = std::unique_ptr<pa_operation, OperationDeleter>;

class TimeEvent {
public:
    TimeEvent() = default;
    TimeEvent(pa_mainloop_api* api, pa_time_event* event) : api_(api), event_(event) {}
    TimeEvent(TimeEvent&& other) noexcept
        : api_(other.api_), event_(std::exchange(other.event_, nullptr))
    {
    }
    TimeEvent& operator=(TimeEvent&& other) noexcept
    {
        // Without this check, moving an event onto itself would free it.
        if (this != &other) {
            reset();
            api_ = other.api_;
            event_ = std::exchange(other.event_, nullptr);
        }
        return *this;
    }
    TimeEvent(const TimeEvent&) = delete;
    TimeEvent& operator=(const TimeEvent&) = delete;
    ~TimeEvent() { reset(); }

    pa_time_event* get() const { return event_; }
    void reset()
    {
        // The pointer is cleared as it is passed on, so a second reset or the destructor does not
        // free it again. A default-made object stops at the test and never uses its null api_.
        if (event_)
            api_->time_free(std::exchange(event_, nullptr));
    }

private:
    pa_mainloop_api* api_ = nullptr;
    pa_time_event* event_ = nullptr;
};

class DeferEvent {
public:
    DeferEvent(pa_mainloop_api* api, pa_defer_event* event) : api_(api), event_(event) {}
    DeferEvent(const DeferEvent&) = delete;
    DeferEvent& operator=(const DeferEvent&) = delete;
    ~DeferEvent()
    {
        if (event_)
            api_->defer_free(event_);
    }
    // An enabled defer event fires on every turn of the loop until it is disabled, so its handler
    // has to switch it off again.
    void enable(bool on) { api_->defer_enable(event_, on ? 1 : 0); }

private:
    pa_mainloop_api* api_;
    pa_defer_event* event_;
};

// For threads other than the loop's own: callbacks already run with this lock held. It must go out
// of scope before the main loop is destroyed.
class MainloopLock {
public:
    explicit MainloopLock(pa_threaded_mainloop* m) : m_(m) { lib().pa_threaded_mainloop_lock(m_); }
    ~MainloopLock() { lib().pa_threaded_mainloop_unlock(m_); }
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

private:
    pa_threaded_mainloop* m_;
};

}  // namespace keyharp::pulse
