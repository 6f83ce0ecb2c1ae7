#pragma once
// Which of Keyharp's languages the user reads. Portable; the platform's
// binding (language_posix.cpp, language_win32.cpp) gives user_languages().

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keyharp::i18n {

// The locale variables as the environment holds them; null or empty is unset.
struct LocaleVariables {
    const char* language = nullptr;  // LANGUAGE
    const char* lc_all = nullptr;
    const char* lc_messages = nullptr;
    const char* lang = nullptr;
};

// The languages asked for, most wanted first, read as gettext reads them:
// the messages locale is the first set of LC_ALL, LC_MESSAGES and LANG. When
// that is the C locale (unset, "C", "POSIX" or "C.<codeset>") the answer is
// empty, LANGUAGE included, since a program in the C locale shows its own
// untranslated texts. Otherwise LANGUAGE's colon-separated list when it has
// any entry, else the messages locale alone.
std::vector<std::string> languages_from(const LocaleVariables& variables);

// The first of the wanted languages that Keyharp ships, as its catalog's
// name; "en" when none is. Takes POSIX locale names ("pt_BR.UTF-8@euro") and
// Windows language names ("zh-Hans-CN"): the language with its territory
// first, then the language alone, so pt_BR finds "pt_BR" where Keyharp ships
// one, else "pt", and every zh_* "zh". Case and '-' or '_' make no difference.
std::string_view choose_language(const std::vector<std::string>& wanted);

// The same among the catalogs named in shipped ("en" being English, shipped
// or not); the answer is one of shipped's names, or "en".
std::string_view choose_language(const std::vector<std::string>& wanted, std::span<const std::string_view> shipped);

// The user's languages as the platform keeps them, most wanted first:
// languages_from() of the environment on Linux, the user's preferred UI
// languages on Windows.
std::vector<std::string> user_languages();

}  // namespace keyharp::i18n
