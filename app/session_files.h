#pragma once
// A session recorded as a MIDI file (--record) and a MIDI file played back
// (--play), both opened before the window shows. Portable.
//
// Recording: the file's name must be free and its folder writable; both are
// checked at start by making the fresh file that will become it
// (fresh_name(): "." + name + "." + process + "." + n + ".part" beside it).
// Each note that sounds is noted lock-free as it starts; the file is written
// at the end, and renamed to its name only while that is still free.
//
// Playback: the file is read and its notes scheduled on a thread of their
// own from absolute times, so that no delay adds up.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>

namespace keyharp {

struct SessionFiles {
    std::string record;  // empty: no recording
    std::string play;    // empty: nothing to play
};

// Main thread, once, before the window shows. Tells each refusal or remark
// on stderr in the user's language (one line each); false when the program
// must not start: a file to record to that exists or whose folder cannot be
// written, or a file to play that cannot be read or is not a MIDI file.
// Registers end_session() for the process's exit, for the ends that take no
// close path.
bool open_session_files(const SessionFiles& files);

// A note that sounded: its sample's name and bytes, and when it started (a
// steady clock's nanoseconds). Any thread; no lock, no allocation, no file
// work. Nothing without a recording.
void note_sounded(const std::string& sample_name, std::span<const std::uint8_t> wave, std::int64_t at_ns);

// Starts the playback, each note through play (a sample's name), after
// open_output (a sample's name and a length of silence) has opened the
// output for the first note's format. Main thread, once the window shows.
// Nothing without a file to play.
void start_playback(bool (*play)(const std::string& sample_name),
                    void (*open_output)(const std::string& sample_name, std::chrono::milliseconds length));

// Stops the playback and waits for its thread, then writes the recording.
// Once; later calls do nothing. Main thread, or the process's exit.
void end_session();

}  // namespace keyharp
