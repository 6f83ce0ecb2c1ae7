#include "i18n/language.h"

#include <windows.h>

namespace keyharp::i18n {

std::vector<std::string> user_languages()
{
    // The languages the user ranked in Settings, as names such as "de-DE",
    // one after the other, each ended by a zero and the list by another.
    ULONG count = 0;
    ULONG size = 0;
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0)
        return {};
    std::wstring names(size, L'\0');
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size))
        return {};

    std::vector<std::string> wanted;
    for (std::size_t at = 0; at < names.size() && names[at] != L'\0';) {
        const std::size_t end = names.find(L'\0', at);
        std::string name;
        // Language names are plain ASCII letters, digits and hyphens.
        for (std::size_t i = at; i < end; ++i)
            name += names[i] < 0x80 ? static_cast<char>(names[i]) : '?';
        wanted.push_back(name);
        at = end + 1;
    }
    return wanted;
}

}  // namespace keyharp::i18n
