// Where things are on Windows: the shell's known Desktop folder and the
// program file's own path, through the wide calls so that a user or folder
// name outside the ANSI code page comes through whole.
#include "soundbank/files/paths.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>

#include "base/utf16_win32.h"

namespace keyharp {
namespace {

struct CoTaskFree {
    void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};

}  // namespace

char folder_separator()
{
    return '\\';
}

// Asked anew at every call, never created: a user without a desktop folder
// gets none.
std::string desktop_folder()
{
    wchar_t* raw = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &raw);
    const std::unique_ptr<wchar_t, CoTaskFree> owned(raw);  // freed even when the call fails
    if (FAILED(result) || !owned)
        return {};
    std::optional<std::string> desktop = to_utf8(owned.get());
    if (!desktop || desktop->empty())
        return {};
    if (desktop->back() != '\\')
        *desktop += '\\';
    return *desktop;
}

// The module path may be longer than MAX_PATH (long-path aware systems), so
// the buffer grows until the whole path fits.
std::string program_folder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= 32768)
            return {};
        path.resize(path.size() * 2);
    }
    const auto separator = path.rfind(L'\\');
    if (separator == std::wstring::npos)
        return {};
    // A drive's or a share's root keeps its separator: "E:" alone would name
    // the current folder of E:, not its root.
    std::wstring folder = path.substr(0, separator + 1);
    wchar_t volume[MAX_PATH + 1] = {};
    const bool root = GetVolumePathNameW(folder.c_str(), volume, MAX_PATH + 1)
                          ? CompareStringOrdinal(volume, -1, folder.c_str(), -1, TRUE) == CSTR_EQUAL
                          : folder.size() == 3 && folder[1] == L':';
    if (!root)
        folder.pop_back();
    const std::optional<std::string> utf8 = to_utf8(folder);
    return utf8 ? *utf8 : std::string();
}

// The user's temporary folder (TMP, TEMP or the profile's own), without a
// trailing separator, as the Linux places are given.
std::string private_archive_base()
{
    std::wstring path(MAX_PATH + 1, L'\0');
    const DWORD n = GetTempPathW(static_cast<DWORD>(path.size()), path.data());
    if (n == 0 || n >= path.size())
        return {};
    path.resize(n);
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    const std::optional<std::string> utf8 = to_utf8(path);
    return utf8 ? *utf8 : std::string();
}

}  // namespace keyharp
