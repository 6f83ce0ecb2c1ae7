#include "tests/support/detached_runner.h"

#include <system_error>
#include <thread>

namespace keyharp {

void DetachedThreadRunner::start_thread(HotkeyHandler handler, int32_t id)
{
    if (handler == nullptr)
        return;
    try {
        std::thread(handler, id).detach();
    } catch (const std::system_error&) {
        // Out of threads: this press is lost, the entry stays consumed.
    }
}

void DetachedThreadRunner::call_direct(HotkeyHandler handler, int32_t id)
{
    if (handler != nullptr)
        handler(id);
}

}  // namespace keyharp
