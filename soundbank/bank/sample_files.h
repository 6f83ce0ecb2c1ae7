#pragma once
// The sample files' names as the sound folder holds them: the samples'
// own ("c4.wav", in any case on a file system that ignores it), the user's
// files set aside under them, and a killed run's half-written ones. The
// names are constant: any thread.
#include <string>
#include <string_view>

namespace keyharp {

// Marks a file of the user's that sat at a sample's name, set aside while
// the program runs: "C4.WAV" becomes "C4.WAV.kept-by-keyharp".
inline constexpr std::string_view kKeptMark = ".kept-by-keyharp";

// The sample file name ("c4.wav") that name spells in any case, or empty.
// A file system that ignores case (FAT, exFAT, SMB, Windows) finds a
// sample's file under each of them.
std::string sample_file_of(std::string_view name);

// The original name of a file set aside as name ("C4.WAV.kept-by-keyharp",
// "C4.WAV.kept-by-keyharp-2"), or empty when name is no such thing.
std::string kept_original(std::string_view name);

// A half-written sample of a killed run: a fresh name made for one of the
// sample files exactly as the program writes them ("c4.wav", never "C4.WAV").
bool is_fresh_sample(std::string_view name);

}  // namespace keyharp
