#pragma once
// Standard MIDI Files: a small writer for what Keyharp records and a reader
// for what it plays back. Pure functions over bytes, so the reader can be fed
// anything (a fuzzer included). Any thread.
#include <cstdint>
#include <span>
#include <vector>

namespace keyharp {

// The writer's grid: 1000 ticks a quarter at 60 beats a minute, so one tick
// is one millisecond.
inline constexpr std::uint16_t kTicksPerQuarter = 1000;
inline constexpr std::uint32_t kMicrosecondsPerQuarter = 1'000'000;
inline constexpr std::uint8_t kRecordedVelocity = 100;

// A note as recorded: when it started, how long its sample sounds, its number.
struct RecordedNote {
    std::uint64_t start_ms = 0;
    std::uint64_t length_ms = 0;
    std::uint8_t number = 60;
    bool operator==(const RecordedNote&) const = default;
};

// A format 0 file: the tempo (60 bpm), a 4/4 time signature, then on
// channel 1 a note-on at each note's start and a note-off at its end or,
// when sooner, where the same note starts again; end of track. Notes may come
// in any order; no notes give a valid file with an empty track.
std::vector<std::uint8_t> write_midi(std::span<const RecordedNote> notes);

enum class MidiError {
    none,
    not_midi,     // no "MThd" header of at least 6 bytes at the start
    unsupported,  // format 2, no tracks, or a division of 0
    truncated,    // a chunk or an event runs past the end of the bytes
    bad_event,    // a data byte with no status before it, or an unknown status
};

// A note to play: its start from the beginning of the file, in microseconds.
struct TimedNote {
    std::uint64_t at_us = 0;
    std::uint8_t number = 0;
    bool operator==(const TimedNote&) const = default;
};

struct MidiSong {
    MidiError error = MidiError::none;
    // Note-ons (velocity above 0) of every channel and track, by start time;
    // for equal times in track and file order. Empty unless error is none.
    std::vector<TimedNote> notes;
};

// Reads a format 0 or 1 file: tempo changes from any track apply to all
// (format 1's tempo map), SMPTE divisions too; running status; system
// exclusive and meta events other than tempo skipped; chunks other than
// "MTrk" skipped. Never reads outside bytes. Times past about a year are
// clamped there.
MidiSong read_midi(std::span<const std::uint8_t> bytes);

}  // namespace keyharp
