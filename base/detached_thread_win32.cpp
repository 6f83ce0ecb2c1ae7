#include "base/detached_thread.h"

#include <windows.h>

#include <memory>
#include <new>

namespace keyharp {

bool start_detached_thread(std::function<void()> run) noexcept
{
    auto owned = std::unique_ptr<std::function<void()>>(new (std::nothrow) std::function<void()>());
    if (!owned)
        return false;
    owned->swap(run);
    const auto body = [](void* arg) -> DWORD {
        const std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(arg));
        (*job)();
        return 0;
    };
    HANDLE thread = CreateThread(nullptr, 0, body, owned.get(), 0, nullptr);
    if (!thread)
        return false;
    owned.release();  // the thread's now
    CloseHandle(thread);
    return true;
}

}  // namespace keyharp
