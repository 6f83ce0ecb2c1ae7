#include "app/app_frame_qt.h"
#include "app/keyboard_choice.h"
#include "app/session_files.h"
#include "app/single_instance.h"
#include "i18n/texts.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCommandLineOption>
#include <QFile>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>


namespace {

QCommandLineOption keyboard_option()
{
    return QCommandLineOption(
        QStringLiteral("keyboard"),
        QStringLiteral("How keys are read: x11 (an X11 session), evdev (the keyboard devices, "
                       "for Wayland), or auto: evdev on a Wayland session when a keyboard can be "
                       "read, else x11."),
        QStringLiteral("auto|x11|evdev"), QStringLiteral("auto"));
}

QCommandLineOption record_option()
{
    return QCommandLineOption(QStringLiteral("record"),
                              QStringLiteral("Keeps every note played in a new MIDI file, written at the close."),
                              QStringLiteral("FILE.mid"));
}

QCommandLineOption play_option()
{
    return QCommandLineOption(QStringLiteral("play"),
                              QStringLiteral("Plays the notes of a MIDI file while the window is open."),
                              QStringLiteral("FILE.mid"));
}

// The help in the user's language: the recording's section goes before the
// last paragraph, which points to the manual.
std::string help_text()
{
    const std::string help(keyharp::i18n::text(keyharp::i18n::Text::help_text));
    const std::string recording(keyharp::i18n::text(keyharp::i18n::Text::help_recording));
    const std::size_t last = help.rfind("\n\n");
    if (last == std::string::npos)
        return help + "\n" + recording;
    return help.substr(0, last + 1) + "\n" + recording + help.substr(last + 1);
}

void describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        QStringLiteral("A small piano played from the computer keyboard."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(keyboard_option());
    parser.addOption(record_option());
    parser.addOption(play_option());
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("Keyharp"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KEYHARP_VERSION));

    keyharp::KeyboardChoice choice = keyharp::KeyboardChoice::automatic;
    bool keyboard_given = false;
    keyharp::SessionFiles session_files;
    // --help, --version and a wrong option are answered without a display, so
    // they work from a terminal with no X server (and in a package's checks).
    {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        QCommandLineParser parser;
        describe(parser);
        const bool parsed_all = parser.parse(arguments);
        if (parsed_all && parser.isSet(QStringLiteral("help"))) {
            // In the user's language, with the keys a player needs; Qt's own
            // help knows only the options, and only in English.
            const std::string help = help_text();
            std::fwrite(help.data(), 1, help.size(), stdout);
            return 0;
        }
        if (!parsed_all || parser.isSet(QStringLiteral("version"))) {
            QCoreApplication console(argc, argv);
            parser.process(console);  // prints and exits
            return 0;
        }
        const auto parsed =
            keyharp::parse_keyboard_choice(parser.value(QStringLiteral("keyboard")).toStdString());
        if (!parsed) {
            const std::string_view wrong = keyharp::i18n::text(keyharp::i18n::Text::help_bad_keyboard);
            std::fprintf(stderr, "%.*s\n", static_cast<int>(wrong.size()), wrong.data());
            return 1;
        }
        choice = *parsed;
        keyboard_given = parser.isSet(QStringLiteral("keyboard"));
        // Names as the system spells them, not as Qt would decode them.
        session_files.record = QFile::encodeName(parser.value(QStringLiteral("record"))).toStdString();
        session_files.play = QFile::encodeName(parser.value(QStringLiteral("play"))).toStdString();
    }

    // Before the display is opened or anything is written: a second Keyharp
    // would play every note twice and remove the samples under the first.
    std::unique_ptr<keyharp::SingleInstance> instance = keyharp::SingleInstance::create();
    if (instance && !instance->first()) {
        if (instance->bring_first_forward()) {
            std::fputs(keyharp::second_start_note(true, keyboard_given).c_str(), stderr);
            return 0;
        }
        // No answer: the running one may be closing. Once it is gone, this
        // start runs; a desktop on a slow mount takes seconds to clean.
        instance = keyharp::claim_when_free(std::move(instance), std::chrono::seconds(5));
        if (instance && !instance->first()) {
            std::fputs(keyharp::second_start_note(false, keyboard_given).c_str(), stderr);
            return 0;
        }
    }
    if (!instance) {
        const std::string_view line = keyharp::i18n::text(keyharp::i18n::Text::instance_no_runtime_folder);
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }

    // Before the display is opened and the program's folder becomes the
    // current one: a file to record to that cannot be written, or one to
    // play that is not a MIDI file, is told now, and nothing starts.
    if (!keyharp::open_session_files(session_files))
        return 1;

    // On Wayland the window goes through XWayland, so that the fixed, centred
    // window behaves as on X11; a platform the user chose stays chosen.
    const bool wayland =
        keyharp::is_wayland_session(std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"));
    if (wayland && std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "xcb", 1);

    QApplication app(argc, argv);
    // The desktop entry's name, so that the desktop ties the window to it.
    QApplication::setDesktopFileName(QStringLiteral(KEYHARP_APP_ID));
    return keyharp::run_keyharp(keyharp::wants_evdev(choice, wayland), wayland, instance.get());
}
