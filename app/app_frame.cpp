#include "app/app_frame.h"

#include "app/ordered_runner.h"
#include "app/piano.h"
#include "app/session_files.h"
#include "app/trouble_lines.h"
#include "hotkeys/hotkey_table.h"
#include "soundbank/bank/sound_bank.h"
#include "soundbank/files/paths.h"
#include "soundbank/player/player.h"
#include "soundbank/player/sound_trouble.h"
#include "ui/banner.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

namespace keyharp {
namespace {

// Set from the start of the unpacking until the samples are removed, so
// that removal runs once whichever way the program ends.
std::atomic<bool> g_bank_installed{false};
// The running frame's removal, for the exit backstop, which takes no argument.
std::atomic<void (*)()> g_remove_bank{nullptr};

void remove_sound_bank_once()
{
    if (!g_bank_installed.exchange(false))
        return;
    if (void (*const remove)() = g_remove_bank.load())
        remove();
}

void start_banner_thread()
{
    try {
        std::thread(show_banner).detach();
    } catch (const std::system_error&) {
        // No banner: the chart simply shows from the start.
    }
}

void stop_and_wait_for_samples()
{
    stop_all_samples(true);
}

int register_at_exit(void (*handler)())
{
    return std::atexit(handler);
}

// Through the sound folder held open since the start, wherever the
// desktop's name points by now. A note that sounds is noted for a recording
// at the moment its voice was asked for.
bool play(const std::string& name)
{
    const auto bytes = read_sample(name, kLargestSample);
    if (!bytes)
        return false;
    const auto started = std::chrono::steady_clock::now().time_since_epoch();
    if (!play_sample_bytes(*bytes))
        return false;
    note_sounded(name, *bytes, std::chrono::duration_cast<std::chrono::nanoseconds>(started).count());
    return true;
}

// Program-wide state. The key-handler threads reach none of it: they see only
// the piano's texts, which live until the process ends.
class Frame {
public:
    Frame(FramePlatform& platform, const FrameSteps& steps) : platform_(platform), steps_(steps) {}
    ~Frame()
    {
        if (installer_.joinable())
            installer_.join();
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    int run();

private:
    void bind_piano();
    void arm_removal();
    void start_unpacking();
    bool load_main_window();
    bool created();
    void exit_routine();

    FramePlatform& platform_;
    const FrameSteps& steps_;
    std::unique_ptr<KeyboardReader> keyboard_;
    std::unique_ptr<PollTimer> poll_timer_;
    OrderedThreadRunner runner_;
    std::unique_ptr<HotkeyTable> hotkey_table_;
    std::vector<std::function<void()>> exit_list_;
    // The sound bank's installation, started early and joined in the created
    // handler; not joinable when it was not started that way.
    std::thread installer_;
    bool installed_ = true;  // written by the installer, read once it is joined
    bool removal_armed_ = false;
};

int Frame::run()
{
    // Relative paths mean the program's own folder, wherever it was started.
    if (const std::string folder = steps_.program_folder(); !folder.empty())
        platform_.enter_folder(folder);

    keyboard_ = platform_.create_keyboard();
    poll_timer_ = platform_.create_poll_timer();
    hotkey_table_ = std::make_unique<HotkeyTable>(*keyboard_, *poll_timer_, runner_);
    exit_list_.push_back([this] { exit_routine(); });
    bind_piano();
    // Before the samples are unpacked, so that no close request can miss them;
    // a signal that comes while they are is answered once the loop runs. A
    // signal asking the program to end takes the path of any close request:
    // the window goes, its will-be-destroyed handler removes the samples, the
    // loop ends and the exit processing runs. A second request finds no window.
    platform_.watch_close_signals([this] { platform_.close_window(); });

    start_unpacking();
    if (load_main_window())
        platform_.run_loop();

    // A close can end the loop before the window itself has gone.
    platform_.destroy_window();
    // The playback stops before anything else goes; the recording is written.
    end_session();

    for (const auto& routine : exit_list_)
        routine();
    steps_.stop_all_samples();
    platform_.stop_watching_close_signals();
    return 0;
}

void Frame::bind_piano()
{
    PianoBindings bindings;
    bindings.play = play;
    bindings.end_turn = OrderedThreadRunner::end_turn;
    platform_.bind_piano(bindings);
    steps_.set_piano_bindings(bindings);
}

// From here on the samples may be on the desktop. When the window system
// goes away, its binding (Qt's, or Xlib's for the keyboard reader) ends the
// process with exit() from wherever it noticed; no close path runs then, but
// exit's handlers do.
void Frame::arm_removal()
{
    if (removal_armed_)
        return;
    removal_armed_ = true;
    g_remove_bank = steps_.remove_sound_bank;
    steps_.at_exit(remove_sound_bank_once);
    g_bank_installed = true;
}

void Frame::start_unpacking()
{
    // The unpacking takes as long as building the window does; on a thread of
    // its own the two overlap. It starts only now: after the platform's
    // application, which may change the environment that the unpacking reads
    // (the desktop folder), and after the close signals are watched.
    if (!platform_.unpacks_beside_window())
        return;
    arm_removal();
    try {
        installer_ = std::thread([this] { installed_ = steps_.install_sound_bank(); });
    } catch (const std::system_error&) {
        // The created handler installs it itself.
    }
}

bool Frame::load_main_window()
{
    if (!platform_.create_window(remove_sound_bank_once)) {
        // No window, no close path: what was unpacked goes now.
        if (installer_.joinable())
            installer_.join();
        remove_sound_bank_once();
        return false;
    }
    if (!created()) {
        // Another Keyharp plays from this desktop: this one ends unseen.
        platform_.destroy_window();
        return false;
    }
    platform_.show_window();
    start_playback(play);
    // The sound library is loaded off the start's path, once the window has
    // been drawn and the banner is up (nobody plays during it), so the first
    // note does not wait for it either.
    platform_.prepare_player_after_show(steps_.prepare_player);
    return true;
}

bool Frame::created()
{
    // The samples are on the desktop before the keys are registered and the
    // window shows; only the work may have begun earlier.
    if (installer_.joinable()) {
        installer_.join();
    } else {
        arm_removal();
        installed_ = steps_.install_sound_bank();
    }
    if (!installed_)
        return false;
    steps_.register_piano_keys(*hotkey_table_);
    steps_.start_banner();
    return true;
}

void Frame::exit_routine()
{
    hotkey_table_.reset();
    poll_timer_.reset();
    keyboard_.reset();
    steps_.release_piano_texts();
}

// Unpacks the samples and says so on stderr when they did not all arrive;
// the first step of every start, so the sound system's trouble is heard from
// the first note on as well.
bool install_sound_bank_and_tell()
{
    // The session's claim is this user's; the desktop may be shared wider
    // (another session or seat, su, a home on two machines). Looked at here,
    // on the installer's thread, as a stalled desktop must not hold up the
    // close signals.
    if (claim_sound_folder() == FolderClaim::taken) {
        tell_sound_folder_taken();
        return false;
    }
    set_sound_unavailable_listener(tell_no_sound_server);
    install_sound_bank();
    const InstalledReport report = installed_sound_bank();
    if (report.samples == 0) {
        tell_samples_missing(report.folder.empty() ? desktop_folder() + "raw" : report.folder);
    } else if (report.samples < sample_names().size()) {
        // Which notes stay silent: those a key plays (a letter and an
        // octave, c8 and the sharps being out of reach) whose sample cannot
        // be read back.
        std::vector<std::string> missing;
        for (const std::string_view name : sample_names())
            if (name.size() == 2 && name != "c8" && !read_sample(std::string(name), kLargestSample))
                missing.emplace_back(name);
        if (!missing.empty())
            tell_some_samples_missing(report.folder, report.samples, missing);
    }
    return true;
}

}  // namespace

FrameSteps program_steps()
{
    FrameSteps steps;
    steps.program_folder = program_folder;
    steps.set_piano_bindings = set_piano_bindings;
    steps.install_sound_bank = install_sound_bank_and_tell;
    steps.remove_sound_bank = remove_sound_bank;
    steps.register_piano_keys = register_piano_keys;
    steps.start_banner = start_banner_thread;
    steps.prepare_player = prepare_player;
    steps.stop_all_samples = stop_and_wait_for_samples;
    steps.release_piano_texts = release_piano_texts;
    steps.at_exit = register_at_exit;
    return steps;
}

int run_frame(FramePlatform& platform, const FrameSteps& steps)
{
    Frame frame(platform, steps);
    return frame.run();
}

}  // namespace keyharp
