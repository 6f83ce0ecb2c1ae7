/*
 * Turns locale variables into a list of wanted languages and matches that list against catalog
 * names. languages_from() decides whether translation applies at all and keeps the names as
 * written. choose_language() normalises each name and tries it from most to least specific,
 * finishing one wanted name before it looks at the next.
 */
#include "i18n/language.h"

#include "i18n/catalog.h"

#include <algorithm>
#include <cctype>

namespace keyharp::i18n {
namespace {

std::string_view value_of(const char* variable)
{
    return variable == nullptr ? std::string_view{} : std::string_view{variable};
}

bool is_c_locale(std::string_view locale)
{
    return locale.empty() || locale == "C" || locale == "POSIX" || locale.starts_with("C.");
}

std::string lower(std::string_view text)
{
    std::string out(text);
    // tolower() is undefined for negative values other than EOF, so bytes above 0x7F must pass
    // through unsigned char.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

std::vector<std::string> languages_from(const LocaleVariables& variables)
{
    std::string_view locale;
    for (const char* variable : {variables.lc_all, variables.lc_messages, variables.lang}) {
        locale = value_of(variable);
        if (!locale.empty())
            break;
    }
    if (is_c_locale(locale))
        return {};

    std::vector<std::string> wanted;
    std::string_view list = value_of(variables.language);
    while (!list.empty()) {
        const auto colon = list.find(':');
        const std::string_view entry = list.substr(0, colon);
        if (!entry.empty())
            wanted.emplace_back(entry);
        // The end needs its own case: npos + 1 wraps to 0 and would read the last entry for ever.
        list = colon == std::string_view::npos ? std::string_view{} : list.substr(colon + 1);
    }
    if (wanted.empty())
        wanted.emplace_back(locale);
    return wanted;
}

std::string_view choose_language(const std::vector<std::string>& wanted)
{
    // The answer refers to a catalog's own name, not to this vector, so it outlives the call.
    std::vector<std::string_view> shipped;
    for (const Catalog& catalog : catalogs())
        shipped.push_back(catalog.language);
    return choose_language(wanted, shipped);
}

std::string_view choose_language(const std::vector<std::string>& wanted, std::span<const std::string_view> shipped)
{
    for (const std::string& name : wanted) {
        // "ll_CC.codeset@modifier" or "ll-Script-CC": the codeset and
        // modifier say nothing about the words.
        std::string_view bare(name);
        bare = bare.substr(0, bare.find_first_of(".@"));
        std::string normal = lower(bare);
        std::replace(normal.begin(), normal.end(), '-', '_');
        // "C.UTF-8" has lost its codeset by now and is caught here too; the next wanted name still
        // gets its turn.
        if (normal.empty() || normal == "c" || normal == "posix")
            continue;
        const std::string language = normal.substr(0, normal.find('_'));
        // "zh_hant_tw": the script says nothing a catalog is named by.
        std::string territorial = normal;
        // A four-letter script puts the second '_' five places after the first: "zh_hant_tw" has
        // them at 2 and 7, which leaves "zh_tw". "zh_hant" has no second one and stays whole.
        if (const auto first = normal.find('_'), second = normal.find('_', first + 1);
            first != std::string::npos && second == first + 5)
            territorial = language + normal.substr(second);
        // Catalogs are named as their files are ("pt_BR"): compared as the
        // wanted name is, lower-case with '_'.
        for (const std::string& candidate : {normal, territorial, language}) {
            const auto found = std::find_if(shipped.begin(), shipped.end(), [&](std::string_view shipped_name) {
                std::string catalog = lower(shipped_name);
                std::replace(catalog.begin(), catalog.end(), '-', '_');
                return catalog == candidate;
            });
            if (found != shipped.end())
                return *found;
        }
    }
    return "en";
}

}  // namespace keyharp::i18n
