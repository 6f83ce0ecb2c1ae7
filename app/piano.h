#pragma once
// The piano: fifteen keys that choose a note letter and an octave and ask for
// the sample that names them.
//
// Thread rule: register_piano_keys() runs on the polling thread. The handlers
// run on key-handler threads, several possibly at once; the texts are guarded
// and each handler sees whole texts.
#include <cstdint>
#include <string>

namespace keyharp {

class HotkeyTable;

// What the piano needs from the rest of the program; set once at start-up,
// before register_piano_keys().
struct PianoBindings {
    // Lets the calling thread handle its pending messages (it owns none).
    void (*process_pending_messages)() = nullptr;
    // Hands the note's sample name ("c5") to the note player.
    bool (*play)(const std::string& sample_name) = nullptr;
    // Called once the sample name is built, before the player is asked: the
    // rest of the note needs no order among presses. Optional.
    void (*end_turn)() = nullptr;
};
void set_piano_bindings(const PianoBindings& bindings);

// The fifteen registrations, in this order: digits 1..7 (49..55), keypad
// 1..7 (97..103), keypad 0 (96).
void register_piano_keys(HotkeyTable& table);

// letter + octave, the sample's name, handed to the player after end_turn.
void play_note();

struct PianoTexts {
    std::string letter;
    std::string letter_marker;
    std::string octave;
};
PianoTexts piano_texts();

// Empties the three texts; handlers still running afterwards find them empty.
void release_piano_texts();

}  // namespace keyharp
