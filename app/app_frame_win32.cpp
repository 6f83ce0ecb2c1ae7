#include "app/app_frame_win32.h"

#include "app/ordered_runner.h"
#include "app/pending_messages_win32.h"
#include "app/piano.h"
#include "hotkeys/keyboard_win32.h"
#include "hotkeys/hotkey_table.h"
#include "hotkeys/poll_timer_win32.h"
#include "soundbank/files/paths.h"
#include "soundbank/player/player.h"
#include "soundbank/bank/sound_bank.h"
#include "base/utf16_win32.h"
#include "ui/banner.h"
#include "ui/main_window_win32.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace keyharp {
namespace {

// Program-wide state. The key-handler threads reach none of it: they see only
// the piano's texts, which live until the process ends.
struct Program {
    AsyncKeyboardReader keyboard;
    std::unique_ptr<Win32PollTimer> poll_timer;
    OrderedThreadRunner runner;
    std::unique_ptr<HotkeyTable> hotkey_table;
    std::unique_ptr<MainWindowWin32> main_window;
    std::vector<std::function<void()>> exit_list;
};

Program* g_program = nullptr;

void exit_routine()
{
    g_program->hotkey_table.reset();
    g_program->poll_timer.reset();
    release_piano_texts();
}

void will_be_destroyed()
{
    remove_sound_bank();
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
    install_sound_bank();
    register_piano_keys(*g_program->hotkey_table);
    start_banner();
}

void bind_piano()
{
    PianoBindings bindings;
    bindings.process_pending_messages = process_pending_messages_win32;
    // Through the sound folder held open since the start, wherever the
    // desktop's name points by now.
    bindings.play = [](const std::string& name) {
        const auto bytes = read_sample(name, kLargestSample);
        return bytes && play_sample_bytes(*bytes);
    };
    bindings.end_turn = OrderedThreadRunner::end_turn;
    set_piano_bindings(bindings);
}

bool load_main_window()
{
    g_program->main_window = MainWindowWin32::create(GetModuleHandleW(nullptr));
    if (!g_program->main_window)
        return false;
    g_program->main_window->set_will_be_destroyed_handler(will_be_destroyed);

    created();

    g_program->main_window->show();
    return true;
}

void run_message_loop()
{
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (g_program->main_window && g_program->main_window->handle_own_key(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace

int run_keyharp_win32()
{
    // Relative paths mean the program's own folder, wherever it was started.
    const std::string folder = program_folder();
    if (const auto wide = to_utf16(folder); wide && !wide->empty())
        SetCurrentDirectoryW(wide->c_str());

    Program program;
    g_program = &program;

    program.poll_timer = std::make_unique<Win32PollTimer>();
    program.hotkey_table = std::make_unique<HotkeyTable>(program.keyboard, *program.poll_timer, program.runner);
    program.exit_list.push_back(exit_routine);
    bind_piano();

    if (load_main_window())
        run_message_loop();

    for (const auto& routine : program.exit_list)
        routine();
    stop_all_samples(true);
    program.main_window.reset();
    g_program = nullptr;
    return 0;
}

}  // namespace keyharp
