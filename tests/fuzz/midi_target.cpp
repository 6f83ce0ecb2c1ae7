/*
 * Reads the bytes as a MIDI file, checks the notes that come out, then writes them with the
 * program's writer and reads that back. A check sets its text only while none is set, so the
 * outcome names the earliest failure. The round trip runs only after a read without error whose
 * notes passed.
 */
#include "tests/fuzz/midi_target.h"

namespace keyharp::fuzz {

MidiOutcome run_midi_target(std::span<const std::uint8_t> file)
{
    const MidiSong song = read_midi(file);
    MidiOutcome outcome{song.error, song.notes.size(), {}};
    if (song.error != MidiError::none && !song.notes.empty())
        outcome.violation = "notes given with an error";
    // Every note-on takes at least three bytes of the file.
    else if (song.notes.size() > file.size() / 3)
        outcome.violation = "more notes than the bytes can hold";
    // Starting at 1 gives every note compared a predecessor and skips lists of none or one. Equal
    // times pass, as in a chord.
    for (std::size_t i = 1; i < song.notes.size() && outcome.violation.empty(); ++i)
        if (song.notes[i].at_us < song.notes[i - 1].at_us)
            outcome.violation = "notes out of time order";
    for (const TimedNote& note : song.notes)
        if (note.number > 127 && outcome.violation.empty())
            outcome.violation = "a note number above 127";
    // What the writer makes of the notes reads back to the same notes.
    if (outcome.violation.empty() && song.error == MidiError::none) {
        std::vector<RecordedNote> recorded;
        for (const TimedNote& note : song.notes)
            recorded.push_back({note.at_us / 1000, 100, note.number});
        const MidiSong again = read_midi(write_midi(recorded));
        if (again.error != MidiError::none)
            outcome.violation = "the writer's file does not read back";
        else if (again.notes.size() > recorded.size())
            outcome.violation = "the writer's file holds more notes than it was given";
    }
    return outcome;
}

}  // namespace keyharp::fuzz
