#include "i18n/language.h"

#include "i18n/catalog.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace keyharp::i18n {
namespace {

// The cases below choose among these, whatever i18n/po holds today, so that
// adding a language there changes none of them. "qaa" to "qtz" are codes kept
// for local use: no catalog is ever named so.
constexpr std::array<std::string_view, 9> shipped{"en", "de", "es", "fr", "ja", "ko", "pt", "ru", "zh"};

struct EnvironmentCase {
    const char* what;
    LocaleVariables variables;
    std::vector<std::string> wanted;
    const char* chosen;
};

void PrintTo(const EnvironmentCase& c, std::ostream* out)
{
    *out << c.what;
}

class LanguageFromEnvironment : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(LanguageFromEnvironment, ReadsAsGettextDoes)
{
    const EnvironmentCase& c = GetParam();
    const std::vector<std::string> wanted = languages_from(c.variables);
    EXPECT_EQ(wanted, c.wanted);
    EXPECT_EQ(choose_language(wanted, shipped), c.chosen);
}

//                         LANGUAGE        LC_ALL          LC_MESSAGES     LANG
INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageFromEnvironment,
    testing::Values(
        EnvironmentCase{"NothingSet", {nullptr, nullptr, nullptr, nullptr}, {}, "en"},
        EnvironmentCase{"LangGerman", {nullptr, nullptr, nullptr, "de_DE.UTF-8"}, {"de_DE.UTF-8"}, "de"},
        EnvironmentCase{"LangChinaChinese", {nullptr, nullptr, nullptr, "zh_CN.UTF-8"}, {"zh_CN.UTF-8"}, "zh"},
        EnvironmentCase{"LangTaiwanChinese", {nullptr, nullptr, nullptr, "zh_TW.Big5"}, {"zh_TW.Big5"}, "zh"},
        EnvironmentCase{"LangWithModifier", {nullptr, nullptr, nullptr, "fr_FR.UTF-8@euro"}, {"fr_FR.UTF-8@euro"}, "fr"},
        EnvironmentCase{"BrazilFindsPortuguese", {nullptr, nullptr, nullptr, "pt_BR.UTF-8"}, {"pt_BR.UTF-8"}, "pt"},
        EnvironmentCase{"UnshippedGivesEnglish", {nullptr, nullptr, nullptr, "qaa_IT.UTF-8"}, {"qaa_IT.UTF-8"}, "en"},
        EnvironmentCase{"EnglishAsked", {nullptr, nullptr, nullptr, "en_GB.UTF-8"}, {"en_GB.UTF-8"}, "en"},
        EnvironmentCase{"LcMessagesBeforeLang", {nullptr, nullptr, "ja_JP.UTF-8", "de_DE.UTF-8"}, {"ja_JP.UTF-8"}, "ja"},
        EnvironmentCase{"LcAllBeforeAll", {nullptr, "ko_KR.UTF-8", "ja_JP.UTF-8", "de_DE.UTF-8"}, {"ko_KR.UTF-8"}, "ko"},
        EnvironmentCase{"EmptyCountsAsUnset", {"", "", "", "ru_RU.UTF-8"}, {"ru_RU.UTF-8"}, "ru"},
        EnvironmentCase{"LanguageListFirst", {"fr:de", nullptr, nullptr, "de_DE.UTF-8"}, {"fr", "de"}, "fr"},
        EnvironmentCase{"LanguageSkipsUnshipped", {"qaa:qab:es", nullptr, nullptr, "de_DE.UTF-8"}, {"qaa", "qab", "es"}, "es"},
        EnvironmentCase{"LanguageNoneShippedGivesEnglish", {"qaa", nullptr, nullptr, "de_DE.UTF-8"}, {"qaa"}, "en"},
        EnvironmentCase{"LanguageEmptyEntries", {":zh_CN::", nullptr, nullptr, "de_DE.UTF-8"}, {"zh_CN"}, "zh"},
        EnvironmentCase{"LanguageOnlyColons", {"::", nullptr, nullptr, "de_DE.UTF-8"}, {"de_DE.UTF-8"}, "de"},
        EnvironmentCase{"LanguageIgnoredInC", {"fr", "C", nullptr, "de_DE.UTF-8"}, {}, "en"},
        EnvironmentCase{"LanguageIgnoredInPosix", {"fr", nullptr, nullptr, "POSIX"}, {}, "en"},
        EnvironmentCase{"LanguageIgnoredInCUtf8", {"fr", nullptr, nullptr, "C.UTF-8"}, {}, "en"},
        EnvironmentCase{"LanguageIgnoredWithoutLocale", {"fr", nullptr, nullptr, nullptr}, {}, "en"},
        EnvironmentCase{"LcAllCHidesLang", {nullptr, "C", nullptr, "zh_CN.UTF-8"}, {}, "en"},
        EnvironmentCase{"ChineseAskedInLanguage", {"zh", nullptr, nullptr, "en_US.UTF-8"}, {"zh"}, "zh"},
        EnvironmentCase{"EnglishFirstInLanguage", {"en:de", nullptr, nullptr, "de_DE.UTF-8"}, {"en", "de"}, "en"}),
    [](const testing::TestParamInfo<EnvironmentCase>& param) { return std::string(param.param.what); });

struct NameCase {
    const char* name;
    const char* chosen;
};

void PrintTo(const NameCase& c, std::ostream* out)
{
    *out << '"' << c.name << '"';
}

class LanguageNames : public testing::TestWithParam<NameCase> {};

// Windows hands over names such as "de-DE" and "zh-Hans-CN"; case and the
// script make no difference.
TEST_P(LanguageNames, FindTheirCatalog)
{
    EXPECT_EQ(choose_language({GetParam().name}, shipped), GetParam().chosen) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Names, LanguageNames,
                         testing::Values(NameCase{"de-DE", "de"}, NameCase{"zh-Hans-CN", "zh"},
                                         NameCase{"zh-Hant-TW", "zh"}, NameCase{"zh-HK", "zh"},
                                         NameCase{"ZH_cn", "zh"}, NameCase{"pt-PT", "pt"},
                                         NameCase{"es-419", "es"}, NameCase{"en-US", "en"},
                                         NameCase{"ru", "ru"}, NameCase{"C", "en"}, NameCase{"", "en"},
                                         NameCase{"x-unknown", "en"}, NameCase{"jp", "en"}));

TEST(ChooseLanguage, TakesTheFirstShippedOfSeveral)
{
    EXPECT_EQ(choose_language({"sv-SE", "nb-NO", "ko-KR", "de-DE"}, shipped), "ko");
    EXPECT_EQ(choose_language({}, shipped), "en");
}

// A catalog for one territory (a pt_BR.po beside pt.po) is chosen over its
// language's for that territory only, whatever case and separator the name
// comes in, and keeps its file's name.
TEST(ChooseLanguage, TerritoryCatalogBeforeItsLanguage)
{
    constexpr std::array<std::string_view, 4> with_brazil{"en", "pt", "pt_BR", "zh_TW"};
    const struct {
        std::vector<std::string> wanted;
        std::string_view chosen;
    } cases[] = {
        {{"pt_BR.UTF-8"}, "pt_BR"}, {{"pt-BR"}, "pt_BR"},     {{"PT_br"}, "pt_BR"},
        {{"pt_PT.UTF-8"}, "pt"},    {{"pt"}, "pt"},           {{"pt-AO"}, "pt"},
        {{"qaa", "pt_BR"}, "pt_BR"}, {{"zh_TW.Big5"}, "zh_TW"}, {{"zh-Hant-TW"}, "zh_TW"},
        {{"zh_CN.UTF-8"}, "en"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose_language(c.wanted, with_brazil), c.chosen) << c.wanted.front();
}

// The program's own choice is the same one, among the catalogs it was built
// with: each is found by its own name and with a territory and codeset added.
TEST(ChooseLanguage, FindsEveryBuiltCatalog)
{
    for (const Catalog& catalog : catalogs()) {
        const std::string name(catalog.language);
        EXPECT_EQ(choose_language({name}), catalog.language);
        if (name.find('_') == std::string::npos) {
            EXPECT_EQ(choose_language({name + "_QM.UTF-8"}), catalog.language);
        }
    }
    EXPECT_EQ(choose_language({"qaa"}), "en");
}

}  // namespace
}  // namespace keyharp::i18n
