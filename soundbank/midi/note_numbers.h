#pragma once
// Sample names and MIDI note numbers. A sample is named by its letter, its
// octave (scientific pitch: the octave starts at C) and an "m" for the sharp:
// "a0" is 21, "a0m" 22, "c4" 60, "c4m" 61, "c8" 108. Pure: any thread.
#include <optional>
#include <string>
#include <string_view>

namespace keyharp {

inline constexpr int kLowestNote = 21;    // a0
inline constexpr int kHighestNote = 108;  // c8

// The note number of a sample's name; nullopt for a name that is no sample
// (a sharp that does not exist, such as "e4m", or a note outside a0..c8).
std::optional<int> note_number(std::string_view sample_name);

// The sample's name of a note number; empty outside a0..c8.
std::string sample_name_of(int note);

}  // namespace keyharp
