// The claim on Windows: a named mutex in the session's own namespace
// (Local\), which the system drops when its holder ends however it ends. A
// later start finds the first's window by its class and brings it forward
// itself: the start the user just made may set the foreground window, the
// running one, idle in the background, may not.
#include "app/single_instance.h"

#include "ui/main_window_win32.h"

#include <windows.h>

namespace keyharp {
namespace {

constexpr wchar_t kMutexName[] = L"Local\\io.github.keyharp.Keyharp";

struct MutexClaim final : SingleInstance::Impl {
    HANDLE mutex = nullptr;

    ~MutexClaim() override
    {
        if (mutex)
            CloseHandle(mutex);
    }
};

}  // namespace

bool SingleInstance::bring_first_forward()
{
    if (first())
        return false;
    // The first holds the mutex a moment before its window exists; a start
    // in that moment waits for it, up to about two seconds.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (HWND window = FindWindowW(kMainWindowClass, nullptr)) {
            if (IsIconic(window))
                ShowWindowAsync(window, SW_RESTORE);
            SetForegroundWindow(window);
            return true;
        }
        Sleep(20);
    }
    return false;
}

std::unique_ptr<SingleInstance> SingleInstance::create()
{
    auto impl = std::make_unique<MutexClaim>();
    SetLastError(ERROR_SUCCESS);
    impl->mutex = CreateMutexW(nullptr, FALSE, kMutexName);
    if (!impl->mutex) {
        // Made by a Keyharp that runs elevated or as another user in this
        // session, which keeps it from us: that one runs and reads this same
        // keyboard (and, elevated, plays from this same desktop), so this
        // start is a later one all the same.
        if (GetLastError() != ERROR_ACCESS_DENIED)
            return nullptr;
        return std::make_unique<SingleInstance>(std::move(impl));
    }
    impl->first = GetLastError() != ERROR_ALREADY_EXISTS;
    return std::make_unique<SingleInstance>(std::move(impl));
}

}  // namespace keyharp
