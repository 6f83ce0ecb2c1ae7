#include "app/session_files.h"

#include "i18n/texts.h"
#include "soundbank/files/file_system.h"
#include "soundbank/files/paths.h"
#include "soundbank/midi/midi_file.h"
#include "soundbank/midi/note_numbers.h"
#include "soundbank/midi/note_recorder.h"
#include "soundbank/player/player.h"
#include "soundbank/player/wave.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace keyharp {
namespace {

// Far more notes than a day of playing; 16 bytes each, allocated at start.
constexpr std::size_t kNoteCapacity = 1 << 18;
// A MIDI file larger than this is not one a person recorded.
constexpr std::uint64_t kLargestMidiFile = 64 * 1024 * 1024;
// The playback's first moment: after the player has been made.
constexpr auto kPlaybackLead = std::chrono::milliseconds(250);

void tell(i18n::Text id, std::string_view value = {})
{
    const std::string line = i18n::filled(i18n::text(id), value);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

struct Recording {
    std::string path;  // as the user gave it, for telling
    std::string name;
    Folder folder;
    std::optional<NewFile> file;
    NoteRecorder recorder{kNoteCapacity};
};

struct Playback {
    std::vector<TimedNote> notes;
    std::thread thread;
    std::mutex lock;  // guards stop
    std::condition_variable wake;
    bool stop = false;
};

// Made once at start and never destroyed: key-handler threads may still
// note a note while the process exits.
std::atomic<Recording*> g_recording{nullptr};
Playback* g_playback = nullptr;
std::atomic<bool> g_ended{false};

// The folder part and the name of path; the folder is "." for a bare name.
std::pair<std::string, std::string> split_path(const std::string& path)
{
    const char separator = folder_separator();
    const std::size_t at = separator == '/' ? path.rfind('/') : path.find_last_of("/\\");
    if (at == std::string::npos)
        return {".", path};
    std::string folder = path.substr(0, at);
    // "/x.mid" is in the root; "C:\x.mid" in the drive's root, not its current folder.
    if (folder.empty() || folder.back() == ':')
        folder += path[at];
    return {folder, path.substr(at + 1)};
}

bool open_playback(const std::string& path)
{
    const auto bytes = read_regular_file(path, kLargestMidiFile);
    if (!bytes) {
        tell(i18n::Text::play_cannot_read, path);
        return false;
    }
    MidiSong song = read_midi(*bytes);
    if (song.error != MidiError::none) {
        tell(i18n::Text::play_not_midi, path);
        return false;
    }
    auto playback = std::make_unique<Playback>();
    std::size_t skipped = 0;
    for (const TimedNote& note : song.notes) {
        if (note.number < kLowestNote || note.number > kHighestNote)
            ++skipped;
        else
            playback->notes.push_back(note);
    }
    if (skipped > 0)
        tell(i18n::Text::play_skipped, std::to_string(skipped));
    g_playback = playback.release();
    return true;
}

bool open_recording(const std::string& path)
{
    auto [folder_path, name] = split_path(path);
    std::optional<Folder> folder = Folder::open(folder_path);
    if (folder && !name.empty() && folder->identity(name)) {
        tell(i18n::Text::record_exists, path);
        return false;
    }
    std::optional<NewFile> file = folder ? folder->new_file(name) : std::nullopt;
    if (!file) {
        tell(i18n::Text::record_cannot_write, path);
        return false;
    }
    g_recording = new Recording{path, name, std::move(*folder), std::move(file)};
    return true;
}

// name with "-n" before its extension: "song.mid" -> "song-2.mid".
std::string numbered(const std::string& name, int n)
{
    const std::size_t dot = name.rfind('.');
    const std::size_t stem = dot == std::string::npos || dot == 0 ? name.size() : dot;
    return name.substr(0, stem) + "-" + std::to_string(n) + name.substr(stem);
}

void write_recording(Recording& recording)
{
    const std::vector<RecordedNote> notes = recording.recorder.notes();
    const std::vector<std::uint8_t> bytes = write_midi(notes);
    const std::span<const char> chars(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (const std::size_t dropped = recording.recorder.dropped(); dropped > 0)
        tell(i18n::Text::record_dropped, std::to_string(notes.size()));
    if (!recording.file->write(chars)) {
        recording.file.reset();  // no half file stays
        tell(i18n::Text::record_not_saved, recording.path);
        return;
    }
    if (recording.file->commit(false))
        return;
    // Something took the name while Keyharp ran: it stays, and the recording
    // goes beside it under a numbered name.
    const auto [folder_path, name] = split_path(recording.path);
    for (int n = 2; n < 100; ++n) {
        const std::string other = numbered(recording.name, n);
        std::optional<NewFile> file = recording.folder.identity(other) ? std::nullopt : recording.folder.new_file(other);
        if (file && file->write(chars) && file->commit(false)) {
            const std::string shown = folder_path == "." ? other : recording.path.substr(0, recording.path.size() - name.size()) + other;
            tell(i18n::Text::record_saved_elsewhere, shown);
            return;
        }
    }
    tell(i18n::Text::record_not_saved, recording.path);
}

void run_playback(Playback& playback, bool (*play)(const std::string&),
                  void (*open_output)(const std::string&, std::chrono::milliseconds))
{
    prepare_player();
    const auto origin = std::chrono::steady_clock::now() + kPlaybackLead;
    // Silence in the first note's format from now until after that note
    // starts, so that it joins a stream that already plays, as the later ones
    // do, rather than wait for one to be set up: on a busy machine that takes
    // the server several wake-ups, and the first beat came late.
    if (!playback.notes.empty())
        open_output(sample_name_of(playback.notes.front().number), 2 * kPlaybackLead);
    for (const TimedNote& note : playback.notes) {
        // Each note at its own time from the one origin: a late wake-up or a
        // slow read delays that note only.
        const auto when = origin + std::chrono::microseconds(note.at_us);
        {
            std::unique_lock lock(playback.lock);
            if (playback.wake.wait_until(lock, when, [&] { return playback.stop; }))
                return;
        }
        play(sample_name_of(note.number));
    }
}

void end_session_at_exit()
{
    end_session();
}

}  // namespace

bool open_session_files(const SessionFiles& files)
{
    if (!files.play.empty() && !open_playback(files.play))
        return false;
    if (!files.record.empty() && !open_recording(files.record))
        return false;
    if (!files.play.empty() || !files.record.empty())
        std::atexit(end_session_at_exit);
    return true;
}

void note_sounded(const std::string& sample_name, std::span<const std::uint8_t> wave, std::int64_t at_ns)
{
    Recording* const recording = g_recording.load(std::memory_order_acquire);
    if (!recording)
        return;
    const std::optional<int> number = note_number(sample_name);
    if (!number)
        return;
    // Until the sample ends: its length is in its own bytes.
    std::uint32_t length_ms = 0;
    const WaveChunks chunks = find_wave_chunks(wave);
    if (const auto format = pcm_format(chunks.fmt); chunks.error == WaveError::none && format)
        length_ms = static_cast<std::uint32_t>(chunks.data.size() / format->frame_bytes() * 1000 / format->rate);
    recording->recorder.record(at_ns, length_ms, static_cast<std::uint8_t>(*number));
}

void start_playback(bool (*play)(const std::string& sample_name),
                    void (*open_output)(const std::string& sample_name, std::chrono::milliseconds length))
{
    if (!g_playback || g_playback->thread.joinable())
        return;
    try {
        g_playback->thread = std::thread(run_playback, std::ref(*g_playback), play, open_output);
    } catch (const std::system_error&) {
        // No thread, no playback; the keys still play.
    }
}

void end_session()
{
    if (g_ended.exchange(true))
        return;
    if (g_playback) {
        {
            std::lock_guard lock(g_playback->lock);
            g_playback->stop = true;
        }
        g_playback->wake.notify_all();
        if (g_playback->thread.joinable())
            g_playback->thread.join();
    }
    if (Recording* const recording = g_recording.load())
        write_recording(*recording);
}

}  // namespace keyharp
