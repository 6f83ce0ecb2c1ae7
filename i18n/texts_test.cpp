#include "i18n/texts.h"

#include "i18n/catalog.h"
#include "ui/window_layout.h"

#include <gtest/gtest.h>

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

TEST(Catalogs, ShipEnglishFirstAndTheLanguagesPromised)
{
    std::set<std::string_view> languages;
    for (const Catalog& catalog : catalogs())
        languages.insert(catalog.language);
    EXPECT_EQ(catalogs().front().language, "en");
    EXPECT_EQ(languages, (std::set<std::string_view>{"en", "de", "es", "fr", "ja", "ko", "pt", "ru", "zh"}));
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

// Every shipped language has its own words for the whole window: a window
// half in English would be a missed text, not a choice.
TEST(Catalogs, EveryLanguageTranslatesTheWholeWindow)
{
    for (const Catalog& catalog : catalogs()) {
        for (const Text id : window_texts) {
            EXPECT_FALSE(catalog.texts[static_cast<std::size_t>(id)].empty())
                << catalog.language << " lacks text " << static_cast<std::size_t>(id);
        }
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
    const auto& german = catalogs()[1].language == "de" ? catalogs()[1] : catalogs()[0];
    ASSERT_EQ(german.language, "de");
    EXPECT_TRUE(german.texts[static_cast<std::size_t>(Text::desktop_name)].empty());
    EXPECT_EQ(text_in("de", Text::desktop_name), "Keyharp");
    EXPECT_EQ(text_in("de", Text::usage_title), "Keyharp: so wird gespielt");
}

TEST(Texts, UnknownLanguageIsEnglish)
{
    EXPECT_EQ(text_in("eo", Text::usage_title), text_in("en", Text::usage_title));
}

TEST(Texts, UseLanguageSetsTheProgramsLanguage)
{
    use_language("fr");
    EXPECT_EQ(current_language(), "fr");
    EXPECT_EQ(text(Text::usage_name), "Comment jouer");
    use_language("xx");
    EXPECT_EQ(current_language(), "en");
    EXPECT_EQ(text(Text::usage_name), "How to play");
}

TEST(Texts, PlaceholdersAreFilledEverywhere)
{
    EXPECT_EQ(filled("Keypad %1", "3"), "Keypad 3");
    EXPECT_EQ(filled("%1 and %1", "x"), "x and x");
    EXPECT_EQ(filled("none", "x"), "none");
    // Every translation keeps the placeholder its English text has.
    for (const Catalog& catalog : catalogs()) {
        for (const Text id : {Text::chart_keypad, Text::stderr_no_samples})
            EXPECT_NE(text_in(catalog.language, id).find("%1"), std::string_view::npos) << catalog.language;
    }
}

}  // namespace
}  // namespace keyharp::i18n
