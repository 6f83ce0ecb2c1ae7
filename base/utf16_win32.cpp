/*
 * Converts between UTF-8 and UTF-16 in two calls of the Windows converter: the first measures, the
 * second fills a string of exactly that size. The flags make malformed text an error instead of
 * replacing it, and an error in either call gives nullopt.
 */
#include "base/utf16_win32.h"

#include <windows.h>

#include <climits>

namespace keyharp {

std::optional<std::wstring> to_utf16(const std::string& text)
{
    // The converter reports a length of zero as an error, so empty text is answered here.
    if (text.empty())
        return std::wstring();
    if (text.size() > INT_MAX)
        return std::nullopt;
    const int size = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (wide <= 0)
        return std::nullopt;
    std::wstring out(static_cast<std::size_t>(wide), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, out.data(), wide) != wide)
        return std::nullopt;
    return out;
}

std::optional<std::string> to_utf8(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    if (text.size() > INT_MAX)
        return std::nullopt;
    // With an explicit length no terminator is counted.
    const int size = static_cast<int>(text.size());
    const int narrow =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (narrow <= 0)
        return std::nullopt;
    std::string out(static_cast<std::size_t>(narrow), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, out.data(), narrow, nullptr,
                            nullptr) != narrow)
        return std::nullopt;
    return out;
}

}  // namespace keyharp
