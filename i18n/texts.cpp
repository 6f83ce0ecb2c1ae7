/*
 * Looks up texts in the chosen language's catalog and fills their numbered markers. The choice is
 * one atomic pointer, null until a first lookup or use_language() sets it; text() and
 * current_language() share it, while text_in() goes round it. Empty entries and unknown languages
 * fall back to the first catalog, so there must be one.
 */
#include "i18n/texts.h"

#include "i18n/catalog.h"
#include "i18n/language.h"

#include <atomic>

namespace keyharp::i18n {
namespace {

const Catalog& english()
{
    return catalogs().front();
}

const Catalog& catalog_of(std::string_view language)
{
    for (const Catalog& catalog : catalogs())
        if (catalog.language == language)
            return catalog;
    return english();
}

std::atomic<const Catalog*> g_chosen{nullptr};

const Catalog& chosen()
{
    if (const Catalog* catalog = g_chosen.load())
        return *catalog;
    const Catalog* wanted = &catalog_of(choose_language(user_languages()));
    // A language set meanwhile by use_language() stays.
    const Catalog* expected = nullptr;
    // Stores only while the pointer is still null, so threads racing through their first call
    // agree on one catalog; the reload returns what was stored.
    g_chosen.compare_exchange_strong(expected, wanted);
    return *g_chosen.load();
}

std::string_view text_of(const Catalog& catalog, Text id)
{
    const auto index = static_cast<std::size_t>(id);
    const std::string_view translated = catalog.texts[index];
    return translated.empty() ? english().texts[index] : translated;
}

}  // namespace

std::string_view text(Text id)
{
    return text_of(chosen(), id);
}

std::string_view text_in(std::string_view language, Text id)
{
    return text_of(catalog_of(language), id);
}

std::string_view current_language()
{
    return chosen().language;
}

void use_language(std::string_view language)
{
    g_chosen.store(&catalog_of(language));
}

std::string filled(std::string_view text, std::string_view value)
{
    return filled(text, {value});
}

std::string filled(std::string_view text, std::initializer_list<std::string_view> values)
{
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto marker = text.find('%', at);
        out += text.substr(at, marker - at);
        if (marker == std::string_view::npos)
            break;
        // values.size() stands for "no value": a '%' at the end or before anything but 1 to 9.
        const std::size_t index =
            marker + 1 < text.size() && text[marker + 1] >= '1' && text[marker + 1] <= '9'
                ? static_cast<std::size_t>(text[marker + 1] - '1')
                : values.size();
        if (index < values.size()) {
            // The value is not scanned again, so a "%2" inside it stays.
            out += values.begin()[index];
            at = marker + 2;
        } else {
            // Only the '%' is consumed, so "%%1" with "x" gives "%x".
            out += '%';
            at = marker + 1;
        }
    }
    return out;
}

}  // namespace keyharp::i18n
