#pragma once
// The program-wide state in one place, and the road of one press. A hotkey
// handler is given nothing but its key's id, so the handlers reach this
// state through program(); the frame makes one Program for the run.
//
// What it owns: the keyboard reader, the poll timer, the ordered runner and
// the hotkey table over them; the piano's texts; the platform's
// pending-messages step; whether the samples are still to be removed. What
// it calls: the program's own steps below (install and remove the samples,
// the banner, the player), which tests override to see what a run does.
//
// State that stays with its module, which app/ uses and must not be used by:
// the sound bank's held folders (soundbank/bank/sound_bank.h), the player's
// voices and output (soundbank/player/player.h), the word that there is no
// sound (soundbank/player/sound_trouble.h), the controls' windows
// (ui/controls.h), the recording and playback (session_files.h, opened
// before the frame exists) and the lines told once (trouble_lines.h). Each
// is reached from threads that outlive the frame (exit handlers, audio
// threads, the banner's) and keeps its own thread rule.
//
// Thread rules:
// - Made, started and ended on the main thread; one at a time (making one
//   makes it the one program() gives until it is destroyed or another is
//   made).
// - The hotkey table, the keyboard reader and the poll timer: main thread
//   only, between start_keys() and end_keys().
// - The key handlers run on detached threads of their own, one at a time in
//   the order of the presses until they give up their turn (ordered_runner.h);
//   they touch only the piano's texts, under the piano's lock, and then the
//   steps play() calls, which any thread may call.
// - Detached handler threads may still run when the process exits, so the
//   program's own Program is never destroyed (run_frame() makes it so); a
//   test destroys its own only once its handlers have returned.
// - remove_sound_bank_once(): any thread (the window's will-be-destroyed
//   handler, the exit backstop); the removal runs at most once.
#include "app/ordered_runner.h"
#include "app/piano.h"
#include "hotkeys/hotkey_table.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace keyharp {

class Program {
public:
    // Makes this the program program() gives.
    Program();
    virtual ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Makes the hotkey table over the platform's keyboard and poll timer;
    // pending_messages is the platform's step that lets a handler's thread
    // handle its pending messages (null: none). Main thread, once, before
    // register_piano_keys().
    void start_keys(std::unique_ptr<KeyboardReader> keyboard, std::unique_ptr<PollTimer> poll_timer,
                    void (*pending_messages)());
    // Null before start_keys() and after end_keys().
    HotkeyTable* hotkey_table() { return hotkey_table_.get(); }
    // The exit routine: lets go of the table, the timer and the keyboard, so
    // no tick runs after it, and empties the piano's texts; handlers still
    // running find them empty. Main thread.
    void end_keys();

    // The fifteen registrations: digits 1..7 choose a letter, keypad 1..7 an
    // octave, keypad 0 adds a zero. Main thread, after start_keys().
    void register_piano_keys();

    // Blocks until every handler started so far has returned, the notes they
    // asked for included. For tests; the program never waits for its
    // handlers.
    void wait_idle();

    // What the keys have chosen so far. Any thread.
    PianoTexts piano_texts() const { return piano_.texts(); }

    Piano& piano() { return piano_; }

    // Lets the thread handle its pending messages, then hands letter +
    // octave to play() once this press has given up its turn. Key-handler
    // threads.
    void play_note();

    // From here on the samples may be on the desktop: the exit backstop is
    // registered (once) and remove_sound_bank_once() will remove them.
    // Main thread.
    void arm_removal();
    void remove_sound_bank_once();

    // The program's own steps; tests override them.
    // The program's folder, made the current one at start.
    virtual std::string program_folder();
    // Unpacks the samples and tells the user what is missing. False when
    // another Keyharp holds the desktop's sound folder: nothing was written,
    // and the run ends at once. The installer's thread.
    virtual bool install_sound_bank();
    virtual void remove_sound_bank();
    // Starts the banner on a thread of its own; no banner when none starts.
    virtual void start_banner();
    // Makes the sound output ready before the first note. Main thread.
    virtual void prepare_player();
    // Silences every note and waits until they have ended. Main thread.
    virtual void stop_all_samples();
    // Sounds the sample of that name ("c5"); false when it cannot. Any
    // thread.
    virtual bool play(const std::string& sample_name);
    // Sounds length of silence in that sample's format, so that the output
    // has a stream open for it when notes of that format come. Any thread.
    virtual void open_output_for(const std::string& sample_name, std::chrono::milliseconds length);

protected:
    // Has backstop run at the process's exit (std::atexit).
    virtual void register_exit_backstop(void (*backstop)());

private:
    std::unique_ptr<KeyboardReader> keyboard_;
    std::unique_ptr<PollTimer> poll_timer_;
    OrderedThreadRunner runner_;
    std::unique_ptr<HotkeyTable> hotkey_table_;
    std::atomic<void (*)()> pending_messages_{nullptr};
    Piano piano_;
    // Notes asked for and not yet handed over (wait_idle()).
    std::mutex notes_lock_;
    std::condition_variable notes_done_;
    int notes_playing_ = 0;
    bool removal_armed_ = false;
    // Set from arm_removal() until the samples are removed.
    std::atomic<bool> bank_installed_{false};
};

// The program made last and not yet destroyed. Any thread, while there is one.
Program& program();

// The names the key map gives these steps, over program().
void register_piano_keys(HotkeyTable& table);
void play_note();

}  // namespace keyharp
