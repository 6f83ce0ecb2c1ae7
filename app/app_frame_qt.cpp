#include "app/app_frame_qt.h"

#include "app/close_signals_posix.h"
#include "app/close_signals_qt.h"
#include "app/notify_qt.h"
#include "app/null_keyboard.h"
#include "app/ordered_runner.h"
#include "app/pending_messages_qt.h"
#include "app/piano.h"
#include "hotkeys/hotkey_table.h"
#include "hotkeys/keyboard_evdev.h"
#include "hotkeys/poll_timer_qt.h"
#include "hotkeys/keyboard_x11.h"
#include "soundbank/files/paths.h"
#include "soundbank/player/player.h"
#include "soundbank/bank/sound_bank.h"
#include "ui/banner.h"
#include "ui/main_window_qt.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace keyharp {
namespace {

// Program-wide state. The key-handler threads reach none of it: they see only
// the piano's texts, which live until the process ends.
struct Program {
    std::unique_ptr<KeyboardReader> keyboard;
    std::unique_ptr<QtPollTimer> poll_timer;
    OrderedThreadRunner runner;
    std::unique_ptr<HotkeyTable> hotkey_table;
    QPointer<MainWindow> main_window;
    std::vector<std::function<void()>> exit_list;
    std::unique_ptr<CloseSignals> close_signals;
    std::unique_ptr<QSocketNotifier> close_signal_watch;
    // The sound bank's installation, started early and joined in the created
    // handler; not joinable when it could not be started.
    std::thread installer;
};

Program* g_program = nullptr;

// Set from the start of the unpacking until the samples are removed, so
// that removal runs once whichever way the program ends.
std::atomic<bool> g_bank_installed{false};

void remove_sound_bank_once()
{
    if (g_bank_installed.exchange(false))
        remove_sound_bank();
}

// When the X server goes away, the window system's binding (Qt's, or Xlib's
// for the keyboard reader) ends the process with exit() from wherever it
// noticed; no close path runs then, but exit's handlers do.
void remove_sound_bank_at_exit()
{
    static const bool registered = std::atexit(remove_sound_bank_once) == 0;
    (void)registered;
}

// A signal asking the program to end takes the path of any close request:
// the window goes, its will-be-destroyed handler removes the samples, the
// loop ends and the exit processing runs. A second request finds no window.
void close_requested()
{
    if (g_program->main_window)
        g_program->main_window->close();
}

void exit_routine()
{
    g_program->hotkey_table.reset();
    g_program->poll_timer.reset();
    g_program->keyboard.reset();
    release_piano_texts();
}

void will_be_destroyed()
{
    remove_sound_bank_once();
}

void start_banner()
{
    try {
        std::thread(show_banner).detach();
    } catch (const std::system_error&) {
        // No banner: the chart simply shows from the start.
    }
}

void created()
{
    // The samples are on the desktop before the keys are registered and the
    // window shows, as ever; only the work began earlier.
    if (g_program->installer.joinable())
        g_program->installer.join();
    else
        install_sound_bank();
    register_piano_keys(*g_program->hotkey_table);
    start_banner();
}

void bind_piano()
{
    PianoBindings bindings;
    bindings.process_pending_messages = process_pending_messages_qt;
    // Through the sound folder held open since the start, wherever the
    // desktop's name points by now.
    bindings.play = [](const std::string& name) {
        const auto bytes = read_sample(name, kLargestSample);
        return bytes && play_sample_bytes(*bytes);
    };
    bindings.end_turn = OrderedThreadRunner::end_turn;
    set_piano_bindings(bindings);
}

std::unique_ptr<KeyboardReader> create_keyboard(bool want_evdev)
{
    if (want_evdev) {
        auto evdev = EvdevKeyboardReader::create();
        if (evdev && evdev->keyboards() > 0)
            return evdev;
        notify_cannot_read_keyboards();
    }
    std::unique_ptr<KeyboardReader> x11 = create_x11_keyboard_reader();
    if (x11)
        return x11;
    return std::make_unique<NullKeyboard>();
}

}  // namespace

void load_main_window()
{
    auto* window = new MainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->set_will_be_destroyed_handler(will_be_destroyed);
    g_program->main_window = window;

    created();

    if (g_program->main_window) {
        window->show();
        window->activateWindow();
        // The sound library is loaded off the start's path, once the window
        // has been drawn and the banner is up (nobody plays during it), so
        // the first note does not wait for it either. A few milliseconds on
        // this thread, once.
        QTimer::singleShot(std::chrono::milliseconds(300), [] { prepare_player(); });
    }
}

int run_keyharp(bool want_evdev)
{
    // Relative paths mean the program's own folder, wherever it was started.
    const std::string folder = program_folder();
    if (!folder.empty() && chdir(folder.c_str()) != 0) {
        // Stay where we are; nothing here depends on it.
    }

    Program program;
    g_program = &program;

    program.keyboard = create_keyboard(want_evdev);
    program.poll_timer = std::make_unique<QtPollTimer>();
    program.hotkey_table =
        std::make_unique<HotkeyTable>(*program.keyboard, *program.poll_timer, program.runner);
    program.exit_list.push_back(exit_routine);
    bind_piano();
    // Before the samples are unpacked, so that no close request can miss them;
    // a signal that comes while they are is answered once the loop runs.
    program.close_signals = CloseSignals::create();
    if (program.close_signals)
        program.close_signal_watch = watch_close_signals(*program.close_signals, close_requested);

    // The unpacking takes as long as building the window does; on a thread of
    // its own the two overlap. It starts only now: after QApplication, which
    // may change the environment that the unpacking reads (the desktop
    // folder), and after the close signals are set up, as they must be before
    // the samples are unpacked.
    remove_sound_bank_at_exit();
    g_bank_installed = true;
    try {
        program.installer = std::thread(install_sound_bank);
    } catch (const std::system_error&) {
        // The created handler installs it itself.
    }

    load_main_window();
    QApplication::exec();

    // A close can end the loop before the window's deferred deletion ran.
    delete program.main_window.data();

    for (const auto& routine : program.exit_list)
        routine();
    stop_all_samples(true);
    program.close_signal_watch.reset();
    g_program = nullptr;
    return 0;
}

}  // namespace keyharp
