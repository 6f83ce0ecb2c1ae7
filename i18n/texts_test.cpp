#include "i18n/texts.h"

#include "i18n/catalog.h"
#include "ui/window_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>

namespace keyharp::i18n {
namespace {

constexpr std::array<Text, 11> window_texts{
    Text::usage_title, Text::usage_notes, Text::usage_octaves, Text::usage_start, Text::chart_row_a,
    Text::chart_row_b, Text::chart_row_c, Text::chart_row_d, Text::chart_row_e, Text::chart_row_f,
    Text::chart_row_g,
};

// Whatever i18n/po holds: English first, then one catalog per file, each
// named as gettext names a language ("it", "pt_BR").
TEST(Catalogs, ShipEnglishFirstThenOnePerTranslationFile)
{
    ASSERT_FALSE(catalogs().empty());
    EXPECT_EQ(catalogs().front().language, "en");
    std::set<std::string_view> languages;
    for (const Catalog& catalog : catalogs()) {
        EXPECT_TRUE(languages.insert(catalog.language).second) << catalog.language;
        const std::string_view name = catalog.language;
        const bool letters = name.size() >= 2 && name.size() <= 3 &&
                             std::all_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        const auto underscore = name.find('_');
        const bool with_territory =
            underscore != std::string_view::npos && underscore >= 2 &&
            std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(underscore),
                        [](char c) { return c >= 'a' && c <= 'z'; }) &&
            name.size() - underscore - 1 >= 2 &&
            std::all_of(name.begin() + static_cast<std::ptrdiff_t>(underscore) + 1, name.end(),
                        [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
        EXPECT_TRUE(letters || with_territory) << name;
    }
}

// A Chinese reader sees the window exactly as it always was.
TEST(Catalogs, ChineseWindowTextsAreTheOriginalsByteForByte)
{
    EXPECT_EQ(text_in("zh", Text::usage_title), layout::usage_lines[0]);
    EXPECT_EQ(text_in("zh", Text::usage_notes), layout::usage_lines[1]);
    EXPECT_EQ(text_in("zh", Text::usage_octaves), layout::usage_lines[2]);
    EXPECT_EQ(layout::usage_lines[3], "");
    EXPECT_EQ(text_in("zh", Text::usage_start), layout::usage_lines[4]);
    // The letter rows are the chart's last seven cells, A to G.
    for (std::size_t row = 0; row < 7; ++row) {
        EXPECT_EQ(text_in("zh", window_texts[4 + row]), layout::chart_cells[9 + row].text) << row;
    }
}

TEST(Texts, NeverEmptyInAnyLanguage)
{
    for (const Catalog& catalog : catalogs()) {
        for (std::size_t i = 0; i < text_count; ++i)
            EXPECT_FALSE(text_in(catalog.language, static_cast<Text>(i)).empty()) << catalog.language << " " << i;
    }
}

TEST(Texts, MissingTranslationFallsBackToEnglish)
{
    // The German file leaves the program's name as it is.
    const auto german = std::find_if(catalogs().begin(), catalogs().end(),
                                     [](const Catalog& catalog) { return catalog.language == "de"; });
    ASSERT_NE(german, catalogs().end());
    EXPECT_TRUE(german->texts[static_cast<std::size_t>(Text::desktop_name)].empty());
    EXPECT_EQ(text_in("de", Text::desktop_name), "Keyharp");
    EXPECT_EQ(text_in("de", Text::usage_title), "Keyharp: so wird gespielt");
}

TEST(Texts, UnknownLanguageIsEnglish)
{
    EXPECT_EQ(text_in("qaa", Text::usage_title), text_in("en", Text::usage_title));
}

TEST(Texts, UseLanguageSetsTheProgramsLanguage)
{
    use_language("fr");
    EXPECT_EQ(current_language(), "fr");
    EXPECT_EQ(text(Text::usage_name), "Comment jouer");
    use_language("qaa");
    EXPECT_EQ(current_language(), "en");
    EXPECT_EQ(text(Text::usage_name), "How to play");
}

TEST(Texts, PlaceholdersAreFilled)
{
    EXPECT_EQ(filled("Keypad %1", "3"), "Keypad 3");
    EXPECT_EQ(filled("%1 and %1", "x"), "x and x");
    EXPECT_EQ(filled("none", "x"), "none");
    EXPECT_EQ(filled("%2 of %1", {"88", "3"}), "3 of 88");
    EXPECT_EQ(filled("%1%2%3", {"a", "b", "c"}), "abc");
    // A marker without its value, and a lone '%', stay as written.
    EXPECT_EQ(filled("%1 %2 100%", {"x"}), "x %2 100%");
    EXPECT_EQ(filled("%", {"x"}), "%");
}

// The markers a text holds ("%1"), in order of number, each once.
std::set<char> markers_of(std::string_view text)
{
    std::set<char> found;
    for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1))
        if (at + 1 < text.size() && text[at + 1] >= '1' && text[at + 1] <= '9')
            found.insert(text[at + 1]);
    return found;
}

// What a user types or looks for stays as the English has it.
constexpr std::array<std::string_view, 15> kept_words{
    "--keyboard=auto|x11|evdev", "--keyboard=evdev", "--keyboard", "auto", "x11", "evdev", "-h,",
    "--help", "-v,", "--version", "man keyharp", "pactl info", "README", "Wayland", "keyharp",
};

// Every translation fills in what its English fills in, no more and no less,
// and keeps the options, commands and names a user types or looks for.
TEST(Texts, EveryTranslationKeepsPlaceholdersAndOptions)
{
    for (const Catalog& catalog : catalogs()) {
        for (std::size_t i = 0; i < text_count; ++i) {
            const std::string_view english = catalogs().front().texts[i];
            const std::string_view translated = catalog.texts[i];
            if (translated.empty())
                continue;  // shown in English
            EXPECT_EQ(markers_of(translated), markers_of(english)) << catalog.language << " text " << i;
            for (const std::string_view word : kept_words) {
                if (english.find(word) != std::string_view::npos) {
                    EXPECT_NE(translated.find(word), std::string_view::npos)
                        << catalog.language << " text " << i << " lacks " << word;
                }
            }
        }
    }
}

// A notice's heading and text make one stderr line, joined as the language
// joins two sentences: Chinese and Japanese with their own full stop, never
// a Latin ". " between two of their sentences.
TEST(Texts, NoticeLineJoinsAsTheLanguageDoes)
{
    for (const Catalog& catalog : catalogs()) {
        const std::string line = filled(text_in(catalog.language, Text::notify_line), {"H", "B"});
        EXPECT_TRUE(line.starts_with("keyharp")) << catalog.language << ": " << line;
        EXPECT_NE(line.find("H"), std::string::npos) << catalog.language << ": " << line;
        EXPECT_GT(line.find("B"), line.find("H")) << catalog.language << ": " << line;
        if (catalog.language.starts_with("zh") || catalog.language.starts_with("ja")) {
            EXPECT_TRUE(line.ends_with("H\u3002B")) << catalog.language << ": " << line;
        }
    }
}

// Columns a terminal gives the UTF-8 text: two for the wide characters of
// East Asian scripts, one for any other.
std::size_t columns(std::string_view line)
{
    std::size_t width = 0;
    for (std::size_t at = 0; at < line.size();) {
        const auto lead = static_cast<unsigned char>(line[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && at + k < line.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(line[at + k]) & 0x3F);
        const bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0x303E) ||
                          (code >= 0x3041 && code <= 0xA4CF) || (code >= 0xAC00 && code <= 0xD7A3) ||
                          (code >= 0xF900 && code <= 0xFAFF) || (code >= 0xFE30 && code <= 0xFE4F) ||
                          (code >= 0xFF00 && code <= 0xFF60) || (code >= 0xFFE0 && code <= 0xFFE6) ||
                          (code >= 0x20000 && code <= 0x3FFFD);
        width += wide ? 2 : 1;
        at += length;
    }
    return width;
}

TEST(Texts, ColumnsCountWideCharactersTwice)
{
    EXPECT_EQ(columns("keypad 1-7"), 10u);
    EXPECT_EQ(columns("Ziffernblock – ü"), 16u);
    EXPECT_EQ(columns("小键盘 1-7"), 10u);
    EXPECT_EQ(columns("テンキー（低）"), 14u);
    EXPECT_EQ(columns("키패드 1-7"), 10u);
}

// --help in every language fits an 80-column terminal.
TEST(Texts, HelpFitsEightyColumnsInEveryLanguage)
{
    for (const Catalog& catalog : catalogs()) {
        const std::string_view help = text_in(catalog.language, Text::help_text);
        std::size_t number = 1;
        for (std::size_t at = 0; at < help.size(); ++number) {
            const auto end = std::min(help.find('\n', at), help.size());
            const std::string_view line = help.substr(at, end - at);
            EXPECT_LE(columns(line), 80u) << catalog.language << " line " << number << ": " << line;
            at = end + 1;
        }
    }
}

}  // namespace
}  // namespace keyharp::i18n
