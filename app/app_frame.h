#pragma once
// The program's frame from start to end, the same on every system: the
// program-wide state, the order of start-up, the created handler, the one
// removal of the samples and the exit processing. A system brings only its
// window, its loop, its close signals and its bindings (FramePlatform).
//
// Start-up: the program's folder becomes the current one; the keyboard, the
// poll timer and the hotkey table are made; the piano is bound; the close
// signals are watched; the samples start unpacking (on a thread of their own
// where the platform overlaps that with building the window); the window is
// created hidden; the created handler joins or runs the unpacking, registers
// the piano's keys and starts the banner; the window shows and the playback
// starts, and where the sound library loads late the player is prepared soon
// after; the loop runs.
//
// End: the window goes (its will-be-destroyed handler removes the samples),
// the playback stops and the recording is written (session_files.h), then the
// exit list, the sounding notes are stopped, the close signals are no
// longer watched. The samples are removed once, whichever way the program
// ends: a backstop at the process's exit removes them when no close path ran.
#include <functional>
#include <memory>
#include <string>

namespace keyharp {

class HotkeyTable;
class KeyboardReader;
class PollTimer;
struct PianoBindings;

// What a system brings to the frame. Every call is made on the main thread.
class FramePlatform {
public:
    virtual ~FramePlatform() = default;

    // Makes folder the current one; stays where it is when it cannot.
    virtual void enter_folder(const std::string& folder) = 0;

    // How the keys are read and the timer that polls them.
    virtual std::unique_ptr<KeyboardReader> create_keyboard() = 0;
    virtual std::unique_ptr<PollTimer> create_poll_timer() = 0;

    // Fills in what the piano needs from the system: its pending-messages
    // step and its folder separator.
    virtual void bind_piano(PianoBindings& bindings) = 0;

    // From the loop, calls on_close for each batch of requests to end that do
    // not come through the window (signals). Ends with
    // stop_watching_close_signals().
    virtual void watch_close_signals(std::function<void()> on_close) = 0;
    virtual void stop_watching_close_signals() = 0;

    // True when the samples unpack on a thread of their own while the window
    // is built; otherwise the created handler unpacks them.
    virtual bool unpacks_beside_window() const = 0;

    // Creates the window hidden. will_be_destroyed runs as it goes, its
    // controls still there. False when the window system refuses it.
    virtual bool create_window(std::function<void()> will_be_destroyed) = 0;
    // Shows the window and brings it to the front; nothing once it is gone.
    virtual void show_window() = 0;
    // Has prepare run from the loop once the window has been drawn, where the
    // sound library is loaded late; may drop it where nothing is.
    virtual void prepare_player_after_show(void (*prepare)()) = 0;
    // A request to close, as from the window's close button; nothing once
    // the window is gone.
    virtual void close_window() = 0;
    // Runs the loop until the window is gone.
    virtual void run_loop() = 0;
    // Destroys the window when the loop ended with it still there.
    virtual void destroy_window() = 0;
};

// The program's own steps that the frame calls in its order; plain functions,
// so that the exit backstop can reach the removal. program_steps() gives the
// real ones; tests give fakes.
struct FrameSteps {
    std::string (*program_folder)() = nullptr;
    void (*set_piano_bindings)(const PianoBindings& bindings) = nullptr;
    // Unpacks the samples. False when another Keyharp holds the desktop's
    // sound folder: nothing was written, and the run ends at once, with 0,
    // its window never shown.
    bool (*install_sound_bank)() = nullptr;
    void (*remove_sound_bank)() = nullptr;
    void (*register_piano_keys)(HotkeyTable& table) = nullptr;
    // Starts the banner on a thread of its own; no banner when none starts.
    void (*start_banner)() = nullptr;
    void (*prepare_player)() = nullptr;
    // Silences every note and waits until they have ended.
    void (*stop_all_samples)() = nullptr;
    void (*release_piano_texts)() = nullptr;
    // Registers a handler for the process's exit (std::atexit).
    int (*at_exit)(void (*handler)()) = nullptr;
};
FrameSteps program_steps();

// Runs the whole program on the given platform; returns the process's
// exit code. Main thread, one frame at a time.
int run_frame(FramePlatform& platform, const FrameSteps& steps = program_steps());

}  // namespace keyharp
