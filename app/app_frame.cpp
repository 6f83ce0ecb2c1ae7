#include "app/app_frame.h"

#include "app/program.h"
#include "app/session_files.h"

#include <chrono>
#include <string>
#include <system_error>
#include <thread>

namespace keyharp {
namespace {

// The sound output is made while the banner is up and nobody plays yet, once
// the window has been drawn, so that neither the window nor the first note
// waits for it (without a timer the first note makes it).
constexpr std::chrono::milliseconds kPreparePlayerAfterShow{300};

class Frame {
public:
    Frame(FramePlatform& platform, Program& program) : platform_(platform), program_(program) {}
    ~Frame()
    {
        if (installer_.joinable())
            installer_.join();
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    int run();

private:
    void start_unpacking();
    bool load_main_window();
    bool created();

    FramePlatform& platform_;
    Program& program_;
    // The sound bank's installation, started before the window is created
    // and joined in the created handler; not joinable when no thread could
    // be started for it.
    std::thread installer_;
    bool installed_ = true;  // written by the installer, read once it is joined
};

int Frame::run()
{
    // Relative paths mean the program's own folder, wherever it was started.
    if (const std::string folder = program_.program_folder(); !folder.empty())
        platform_.enter_folder(folder);

    program_.start_keys(platform_.create_keyboard(), platform_.create_poll_timer(),
                        platform_.pending_messages_step());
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

    program_.end_keys();
    program_.stop_all_samples();
    platform_.stop_watching_close_signals();
    return 0;
}

void Frame::start_unpacking()
{
    // The unpacking takes as long as building the window does; on a thread of
    // its own the two overlap. It starts only now: after the platform's
    // application, which may change the environment that the unpacking reads
    // (the desktop folder), and after the close signals are watched.
    program_.arm_removal();
    try {
        installer_ = std::thread([this] { installed_ = program_.install_sound_bank(); });
    } catch (const std::system_error&) {
        // The created handler installs it itself.
    }
}

bool Frame::load_main_window()
{
    if (!platform_.create_window([this] { program_.remove_sound_bank_once(); })) {
        // No window, no close path: what was unpacked goes now.
        if (installer_.joinable())
            installer_.join();
        program_.remove_sound_bank_once();
        return false;
    }
    if (!created()) {
        // Another Keyharp plays from this desktop: this one ends unseen.
        platform_.destroy_window();
        return false;
    }
    platform_.show_window();
    start_playback([](const std::string& name) { return program().play(name); },
                   [](const std::string& name, std::chrono::milliseconds length) {
                       program().open_output_for(name, length);
                   });
    platform_.run_later(kPreparePlayerAfterShow, [] { program().prepare_player(); });
    return true;
}

bool Frame::created()
{
    // The samples are on the desktop before the keys are registered and the
    // window shows; only the work may have begun earlier.
    if (installer_.joinable())
        installer_.join();
    else
        installed_ = program_.install_sound_bank();
    if (!installed_)
        return false;
    program_.register_piano_keys();
    program_.start_banner();
    return true;
}

}  // namespace

int run_frame(FramePlatform& platform, Program& program)
{
    Frame frame(platform, program);
    return frame.run();
}

int run_frame(FramePlatform& platform)
{
    // Never destroyed: key-handler threads are detached and may still reach
    // it while the process exits.
    auto* const program = new Program;
    return run_frame(platform, *program);
}

}  // namespace keyharp
