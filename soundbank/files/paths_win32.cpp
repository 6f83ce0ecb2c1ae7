// Where things are on Windows: the shell's known Desktop folder and the
// program file's own path, through the wide calls so that a user or folder
// name outside the ANSI code page comes through whole.
#include "soundbank/files/paths.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "base/utf16_win32.h"
#include "soundbank/files/paths_win32.h"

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

namespace {

// Asked of the system first, which knows folders a volume is mounted at;
// by the path's own shape when the volume is out of reach.
bool is_root(const std::wstring& folder)
{
    wchar_t volume[MAX_PATH + 1] = {};
    if (GetVolumePathNameW(folder.c_str(), volume, MAX_PATH + 1))
        return CompareStringOrdinal(volume, -1, folder.c_str(), -1, TRUE) == CSTR_EQUAL;
    std::wstring_view rest = folder;
    const auto is_share = [](std::wstring_view share) {  // "server\share\"
        return !share.empty() && share.front() != L'\\' && std::count(share.begin(), share.end(), L'\\') == 2;
    };
    if (rest.starts_with(L"\\\\?\\UNC\\"))
        return is_share(rest.substr(8));
    if (rest.starts_with(L"\\\\?\\"))
        rest.remove_prefix(4);
    else if (rest.starts_with(L"\\\\"))
        return is_share(rest.substr(2));
    return rest.size() == 3 && rest[1] == L':' && rest[2] == L'\\';  // "E:\"
}

}  // namespace

std::wstring folder_of_file(const std::wstring& path)
{
    const auto separator = path.rfind(L'\\');
    if (separator == std::wstring::npos)
        return {};
    // A drive's or a share's root keeps its separator: "E:" alone names the
    // current folder of E:, not its root.
    std::wstring folder = path.substr(0, separator + 1);
    if (!is_root(folder))
        folder.pop_back();
    return folder;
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
    const std::optional<std::string> utf8 = to_utf8(folder_of_file(path));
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
