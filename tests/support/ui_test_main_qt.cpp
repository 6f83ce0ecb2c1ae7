// The widgets under test need one application object for the whole run. No
// display server is needed: the offscreen platform draws into memory.
#include "i18n/texts.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The same words whatever the locale of the run; the tests that are
    // about a language choose it.
    keyharp::i18n::use_language("en");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
