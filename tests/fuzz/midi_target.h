#pragma once
// What --play does with a file's bytes: the MIDI reader, checked against the
// properties that must hold for any bytes. Shared by the fuzz target and the
// corpus replay test.
#include <cstdint>
#include <span>
#include <string>

#include "soundbank/midi/midi_file.h"

namespace keyharp::fuzz {

struct MidiOutcome {
    MidiError error = MidiError::none;
    std::size_t notes = 0;
    std::string violation;  // the first property that failed; empty when all held
};

// Pure and stateless: any thread.
MidiOutcome run_midi_target(std::span<const std::uint8_t> file);

}  // namespace keyharp::fuzz
