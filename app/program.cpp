#include "app/program.h"

#include "app/session_files.h"
#include "base/detached_thread.h"
#include "app/trouble_lines.h"
#include "soundbank/bank/sound_bank.h"
#include "soundbank/files/paths.h"
#include "soundbank/player/player.h"
#include "soundbank/player/sound_trouble.h"
#include "soundbank/player/wave.h"
#include "ui/banner.h"

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace keyharp {
namespace {

std::atomic<Program*> g_program{nullptr};

// The handlers: the hotkey table starts each on a thread of its own with
// nothing but the key's id, which none of them needs.
template <char Letter>
void choose_letter(int32_t)
{
    program().piano().choose_letter(Letter);
}

template <char Digit>
void choose_octave(int32_t)
{
    if (program().piano().choose_octave(Digit))
        program().play_note();
}

void add_zero(int32_t)
{
    if (program().piano().add_zero())
        program().play_note();
}

struct KeyBinding {
    int32_t code;
    HotkeyHandler handler;
};

// In the order of registration, which gives the keys their ids.
constexpr KeyBinding piano_keys[] = {
    {49, choose_letter<'a'>},  {50, choose_letter<'b'>},  {51, choose_letter<'c'>},
    {52, choose_letter<'d'>},  {53, choose_letter<'e'>},  {54, choose_letter<'f'>},
    {55, choose_letter<'g'>},  {97, choose_octave<'1'>},  {98, choose_octave<'2'>},
    {99, choose_octave<'3'>},  {100, choose_octave<'4'>}, {101, choose_octave<'5'>},
    {102, choose_octave<'6'>}, {103, choose_octave<'7'>}, {96, add_zero},
};

void remove_at_exit()
{
    program().remove_sound_bank_once();
}

}  // namespace

Program::Program()
{
    g_program = this;
}

Program::~Program()
{
    Program* self = this;
    g_program.compare_exchange_strong(self, nullptr);
}

Program& program()
{
    return *g_program.load();
}

void Program::start_keys(std::unique_ptr<KeyboardReader> keyboard, std::unique_ptr<PollTimer> poll_timer,
                         void (*pending_messages)())
{
    keyboard_ = std::move(keyboard);
    poll_timer_ = std::move(poll_timer);
    pending_messages_ = pending_messages;
    hotkey_table_ = std::make_unique<HotkeyTable>(*keyboard_, *poll_timer_, runner_);
}

void Program::end_keys()
{
    hotkey_table_.reset();
    poll_timer_.reset();
    keyboard_.reset();
    piano_.clear();
}

void Program::register_piano_keys()
{
    if (hotkey_table_)
        keyharp::register_piano_keys(*hotkey_table_);
}

void Program::play_note()
{
    if (void (*const step)() = pending_messages_.load())
        step();
    const std::string name = piano_.sample_name();
    {
        std::lock_guard hold(notes_lock_);
        ++notes_playing_;
    }
    // The texts and the name follow the order of the presses; the read and the
    // sound need none, and a slow sample file must not hold up later notes.
    OrderedThreadRunner::end_turn();
    play(name);
    // Under the lock: once wait_idle() has seen the count fall, this thread
    // touches the program no more.
    std::lock_guard hold(notes_lock_);
    --notes_playing_;
    notes_done_.notify_all();
}

void Program::wait_idle()
{
    runner_.wait_idle();
    std::unique_lock hold(notes_lock_);
    notes_done_.wait(hold, [this] { return notes_playing_ == 0; });
}

// When the window system goes away, its binding (Qt's, or Xlib's for the
// keyboard reader) ends the process with exit() from wherever it noticed; no
// close path runs then, but exit's handlers do.
void Program::arm_removal()
{
    if (removal_armed_)
        return;
    removal_armed_ = true;
    register_exit_backstop(remove_at_exit);
    bank_installed_ = true;
}

void Program::remove_sound_bank_once()
{
    if (bank_installed_.exchange(false))
        remove_sound_bank();
}

std::string Program::program_folder()
{
    return keyharp::program_folder();
}

// The first step of every start, so the sound system's trouble is heard from
// the first note on as well.
bool Program::install_sound_bank()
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
    keyharp::install_sound_bank();
    const InstalledReport report = installed_sound_bank();
    if (report.samples == 0) {
        tell_samples_missing(report.folder.empty() ? desktop_folder() + std::string(kSoundFolder) : report.folder);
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

void Program::remove_sound_bank()
{
    keyharp::remove_sound_bank();
}

void Program::start_banner()
{
    // No thread, no banner: the chart simply shows from the start.
    start_detached_thread(show_banner);
}

void Program::prepare_player()
{
    keyharp::prepare_player();
}

void Program::stop_all_samples()
{
    keyharp::stop_all_samples(true);
}

// Through the sound folder held open since the start, wherever the desktop's
// name points by now. A note that sounds is noted for a recording at the
// moment its voice was asked for.
bool Program::play(const std::string& sample_name)
{
    const auto bytes = read_sample(sample_name, kLargestSample);
    if (!bytes)
        return false;
    const auto started = std::chrono::steady_clock::now().time_since_epoch();
    if (!play_sample_bytes(*bytes))
        return false;
    note_sounded(sample_name, *bytes, std::chrono::duration_cast<std::chrono::nanoseconds>(started).count());
    return true;
}

void Program::open_output_for(const std::string& sample_name, std::chrono::milliseconds length)
{
    const auto bytes = read_sample(sample_name, kLargestSample);
    if (!bytes)
        return;
    const WaveChunks chunks = find_wave_chunks(*bytes);
    const auto format = chunks.error == WaveError::none ? pcm_format(chunks.fmt) : std::nullopt;
    if (!format)
        return;
    const std::uint64_t ms = static_cast<std::uint64_t>(length.count());
    play_sample_bytes(silent_wave(*format, static_cast<std::uint32_t>(std::uint64_t{format->rate} * ms / 1000)));
}

void Program::register_exit_backstop(void (*backstop)())
{
    std::atexit(backstop);
}

void register_piano_keys(HotkeyTable& table)
{
    for (const KeyBinding& key : piano_keys)
        table.register_hotkey(key.handler, key.code);
}

void play_note()
{
    program().play_note();
}

}  // namespace keyharp
