#include "app/app_frame.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>


namespace {

void describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        QStringLiteral("A small piano played from the computer keyboard."));
    parser.addHelpOption();
    parser.addVersionOption();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("Keyharp"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KEYHARP_VERSION));

    // --help, --version and a wrong option are answered without a display, so
    // they work from a terminal with no X server (and in a package's checks).
    {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        QCommandLineParser parser;
        describe(parser);
        if (!parser.parse(arguments) || parser.isSet(QStringLiteral("help")) ||
            parser.isSet(QStringLiteral("version"))) {
            QCoreApplication console(argc, argv);
            parser.process(console);  // prints and exits
            return 0;
        }
    }

    QApplication app(argc, argv);
    // The desktop entry's name, so that the desktop ties the window to it.
    QApplication::setDesktopFileName(QStringLiteral(KEYHARP_APP_ID));
    return keyharp::run_keyharp();
}
