/*
 * Hands the function to a CreateThread thread through a heap object, which run_thread owns and
 * deletes once the thread exists; until then the starter frees it on failure.
 */
#include "base/detached_thread.h"

#include <windows.h>

#include <memory>
#include <new>

namespace keyharp {
namespace {

DWORD WINAPI run_thread(void* arg)
{
    const std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(arg));
    (*job)();
    return 0;
}

}  // namespace

bool start_detached_thread(std::function<void()> run) noexcept
{
    auto owned = std::unique_ptr<std::function<void()>>(new (std::nothrow) std::function<void()>());
    if (!owned)
        return false;
    owned->swap(run);
    HANDLE thread = CreateThread(nullptr, 0, run_thread, owned.get(), 0, nullptr);
    if (!thread)
        return false;
    owned.release();  // the thread's now
    // Closing the handle does not stop the thread.
    CloseHandle(thread);
    return true;
}

}  // namespace keyharp
