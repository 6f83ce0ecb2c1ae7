#include "soundbank/files/names_win32.h"

#include <cwctype>
#include <string_view>

#include "base/utf16_win32.h"

namespace keyharp {
namespace {

bool reserved_device_name(std::wstring_view name)
{
    // CON, NUL, COM1 ... stay devices with any extension and trailing blanks.
    std::wstring base(name.substr(0, name.find(L'.')));
    while (!base.empty() && base.back() == L' ')
        base.pop_back();
    for (wchar_t& c : base)
        c = static_cast<wchar_t>(std::towupper(c));
    if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL" || base == L"CONIN$" ||
        base == L"CONOUT$")
        return true;
    if (base.size() == 4 && (base.starts_with(L"COM") || base.starts_with(L"LPT"))) {
        const wchar_t digit = base[3];
        return (digit >= L'0' && digit <= L'9') || digit == L'\u00b9' || digit == L'\u00b2' || digit == L'\u00b3';
    }
    return false;
}

}  // namespace

// One name as the file system stores it: Win32 drops trailing dots and
// blanks (".. " would become ".."), reads "\" and ":" as separators or
// streams, and sends device names to the device.
std::optional<std::wstring> single_name(const std::string& utf8)
{
    std::optional<std::wstring> name = to_utf16(utf8);
    if (!name || name->empty() || name->back() == L'.' || name->back() == L' ')
        return std::nullopt;
    for (const wchar_t c : *name)
        if (c < 32 || std::wstring_view(L"<>:\"/\\|?*").find(c) != std::wstring_view::npos)
            return std::nullopt;
    if (reserved_device_name(*name))
        return std::nullopt;
    return name;
}

std::wstring with_separator(std::wstring path)
{
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/')
        path += L'\\';
    return path;
}

}  // namespace keyharp
