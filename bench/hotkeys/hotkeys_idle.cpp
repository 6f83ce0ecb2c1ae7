// The hotkey subsystem alone as the program runs it: a Qt application with the
// real X11 reader, the piano's fifteen entries and the 10 ms poll timer, no
// window. Lets idle_cpu.sh measure what the hotkeys cost apart from the rest.
//
//   hotkeys_idle [x11|evdev]   (default x11; evdev reads the keyboard devices)

#include <QApplication>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/ordered_runner.h"
#include "hotkeys/hotkey_table.h"
#include "hotkeys/keyboard_evdev.h"
#include "hotkeys/poll_timer_qt.h"
#include "hotkeys/keyboard_x11.h"

namespace {
void noop(int32_t) {}
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool evdev = argc > 1 && std::strcmp(argv[1], "evdev") == 0;
    std::unique_ptr<keyharp::KeyboardReader> reader;
    if (evdev) {
        auto devices = keyharp::KeyboardReaderEvdev::create();
        if (!devices || devices->keyboards() == 0) {
            std::fprintf(stderr, "hotkeys_idle: no keyboard device can be read\n");
            return 1;
        }
        reader = std::move(devices);
    } else {
        reader = keyharp::KeyboardReaderX11::create();
        if (!reader) {
            std::fprintf(stderr, "hotkeys_idle: no X display with XInput 2\n");
            return 1;
        }
    }
    const auto timer = std::make_unique<keyharp::PollTimerQt>();
    keyharp::OrderedThreadRunner runner;
    keyharp::HotkeyTable table(*reader, *timer, runner);
    const std::array<int32_t, 15> piano_keys{49, 50, 51, 52, 53, 54, 55, 97,
                                             98, 99, 100, 101, 102, 103, 96};
    for (const int32_t key : piano_keys)
        table.register_hotkey(noop, key);
    return QApplication::exec();
}
