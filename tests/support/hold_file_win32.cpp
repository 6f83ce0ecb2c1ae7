// Holds a file open the way a virus scanner or the search indexer does for a
// moment, from a process of its own: keyharp_hold_file PATH MILLISECONDS
// SHARING EVENT, where SHARING is "read" (others may only read it) or
// "delete" (they may delete or rename it too), or "claim": PATH is a folder,
// claimed as another Keyharp claims its sound folder. Signals the named
// event EVENT once the file is open, holds it for MILLISECONDS, then exits
// 0; exits 1 when the file cannot be opened or the folder claimed.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <optional>
#include <string>

#include "base/utf16_win32.h"
#include "soundbank/files/file_system.h"

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 5)
        return 2;
    std::optional<keyharp::Folder> claimed;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (std::wstring(argv[3]) == L"claim") {
        const std::optional<std::string> folder = keyharp::to_utf8(argv[1]);
        claimed = folder ? keyharp::Folder::open(*folder) : std::nullopt;
        if (!claimed || claimed->claim() != keyharp::FolderClaim::held)
            return 1;
    } else {
        const DWORD share = std::wstring(argv[3]) == L"delete" ? FILE_SHARE_READ | FILE_SHARE_DELETE : FILE_SHARE_READ;
        file = CreateFileW(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return 1;
    }
    if (const HANDLE opened = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[4])) {
        SetEvent(opened);
        CloseHandle(opened);
    }
    Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return 0;
}
