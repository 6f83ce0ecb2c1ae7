#pragma once
// The program's frame from start to end, the same on every system: the order
// of start-up, the created handler, the one removal of the samples and the
// exit processing. A system brings only its window, its loop, its close
// signals and its bindings (FramePlatform); the program-wide state is the
// Program's (program.h).
//
// Start-up: the program's folder becomes the current one; the keyboard, the
// poll timer and the hotkey table are made; the close signals are watched;
// the samples start unpacking on a thread of their own while the window is
// created hidden; the created handler waits for the unpacking, registers the
// piano's keys and starts the banner; the window shows, the playback starts
// and the player is prepared a moment later; the loop runs.
//
// End: the window goes (its will-be-destroyed handler removes the samples),
// the playback stops and the recording is written (session_files.h), then the
// exit routine lets go of the keys and the piano's texts, the sounding notes
// are stopped, the close signals are no longer watched. The samples are
// removed once, whichever way the program ends: a backstop at the process's
// exit removes them when no close path ran.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace keyharp {

class KeyboardReader;
class PollTimer;
class Program;

using PendingMessagesStep = void (*)();

// What a system brings to the frame. Every call is made on the main thread.
class FramePlatform {
public:
    virtual ~FramePlatform() = default;

    // Makes folder the current one; stays where it is when it cannot.
    virtual void enter_folder(const std::string& folder) = 0;

    // How the keys are read and the timer that polls them.
    virtual std::unique_ptr<KeyboardReader> create_keyboard() = 0;
    virtual std::unique_ptr<PollTimer> create_poll_timer() = 0;

    // The step that lets a key handler's thread handle its pending messages
    // (it owns none); a plain function, as handlers may outlive the frame.
    virtual PendingMessagesStep pending_messages_step() const = 0;

    // From the loop, calls on_close for each batch of requests to end that do
    // not come through the window (signals). Ends with
    // stop_watching_close_signals().
    virtual void watch_close_signals(std::function<void()> on_close) = 0;
    virtual void stop_watching_close_signals() = 0;

    // Creates the window hidden. will_be_destroyed runs as it goes, its
    // controls still there. False when the window system refuses it.
    virtual bool create_window(std::function<void()> will_be_destroyed) = 0;
    // Shows the window and brings it to the front; nothing once it is gone.
    virtual void show_window() = 0;
    // Has step run once from the loop after delay, while the window is
    // there; may drop it when no timer can be had.
    virtual void run_later(std::chrono::milliseconds delay, void (*step)()) = 0;
    // A request to close, as from the window's close button; nothing once
    // the window is gone.
    virtual void close_window() = 0;
    // Runs the loop until the window is gone.
    virtual void run_loop() = 0;
    // Destroys the window when the loop ended with it still there.
    virtual void destroy_window() = 0;
};

// Runs the whole program on the given platform with a Program it makes and
// never destroys; returns the process's exit code. Main thread, once.
int run_frame(FramePlatform& platform);

// The same with the caller's program (tests). Main thread, one frame at a
// time.
int run_frame(FramePlatform& platform, Program& program);

}  // namespace keyharp
