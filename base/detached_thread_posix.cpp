/*
 * Runs the function on a detached std::thread and turns a failed start's exceptions into false,
 * since none may leave a noexcept function.
 */
#include "base/detached_thread.h"

#include <new>
#include <system_error>
#include <thread>

namespace keyharp {

bool start_detached_thread(std::function<void()> run) noexcept
{
    try {
        std::thread(std::move(run)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace keyharp
