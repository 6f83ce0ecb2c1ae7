#include "app/notify_win32.h"

#include "base/detached_thread.h"
#include "base/utf16_win32.h"

#include <windows.h>

#include <utility>

namespace keyharp {

void notify_win32(std::string summary, std::string body)
{
    // No thread, no box: the stderr line is all there is.
    start_detached_thread([summary = std::move(summary), body = std::move(body)] {
        const auto title = to_utf16(summary);
        const auto text = to_utf16(body);
        if (title && text)
            MessageBoxW(nullptr, text->c_str(), title->c_str(), MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
    });
}

}  // namespace keyharp
