// The user's languages as Windows gives them. Under wine they follow the
// Unix locale of the run, which the test's registration sets, together with
// the catalog it must lead to.
#include "i18n/language.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace keyharp::i18n {
namespace {

TEST(UserLanguagesWin32, LeadToTheLanguageOfTheSession)
{
    const char* expected = std::getenv("KEYHARP_EXPECTED_LANGUAGE");
    if (expected == nullptr)
        GTEST_SKIP() << "the session's language is not known to this run";
    const std::vector<std::string> wanted = user_languages();
    ASSERT_FALSE(wanted.empty());
    for (const std::string& name : wanted)
        EXPECT_EQ(name.find('?'), std::string::npos) << name;
    EXPECT_EQ(choose_language(wanted), expected) << wanted.front();
}

}  // namespace
}  // namespace keyharp::i18n
