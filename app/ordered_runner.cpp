#include "app/ordered_runner.h"

#include "base/detached_thread.h"

#include <condition_variable>
#include <mutex>

namespace keyharp {

struct OrderedThreadRunner::Turns {
    std::mutex lock;
    std::condition_variable changed;
    uint64_t serving = 0;  // the ticket whose handler may run now
};

namespace {

// The turns the calling thread holds a turn of; null when it holds none. A
// plain pointer: the handler's thread owns the turns for its whole life, and
// a thread-local without a destructor leaves the C runtime nothing to run when
// a detached thread ends, perhaps while the process itself is ending.
thread_local void* t_held_turns = nullptr;

}  // namespace

OrderedThreadRunner::OrderedThreadRunner() : turns_(std::make_shared<Turns>()) {}

OrderedThreadRunner::~OrderedThreadRunner() = default;

void OrderedThreadRunner::start_thread(HotkeyHandler handler, int32_t id)
{
    const uint64_t ticket = next_ticket_;
    const bool started = start_detached_thread([turns = turns_, handler, id, ticket] {
        {
            std::unique_lock hold(turns->lock);
            turns->changed.wait(hold, [&] { return turns->serving == ticket; });
        }
        t_held_turns = turns.get();
        handler(id);
        end_turn();
    });
    // No thread: the press is lost, and its ticket goes to the next one.
    if (started)
        ++next_ticket_;
}

void OrderedThreadRunner::end_turn()
{
    Turns* const turns = static_cast<Turns*>(t_held_turns);
    t_held_turns = nullptr;
    if (!turns)
        return;
    {
        std::lock_guard hold(turns->lock);
        ++turns->serving;
    }
    turns->changed.notify_all();
}

void OrderedThreadRunner::call_direct(HotkeyHandler handler, int32_t id)
{
    handler(id);
}

void OrderedThreadRunner::wait_idle()
{
    std::unique_lock hold(turns_->lock);
    const uint64_t issued = next_ticket_;
    turns_->changed.wait(hold, [&] { return turns_->serving >= issued; });
}

}  // namespace keyharp
