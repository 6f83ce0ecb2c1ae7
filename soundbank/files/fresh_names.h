#pragma once
// The names of files the program writes before it renames them into place,
// made and recognised in one place: a run killed between the two leaves them
// behind, and the next run and its close know them by these patterns alone.
// Pure: any thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace keyharp {

// The fresh file that will become name in the same folder:
// "." + name + "." + process + "." + attempt + ".part".
std::string fresh_name(std::string_view name, std::uint64_t process, int attempt);

// The name a fresh_name() entry was made for ("c4.wav" of
// ".c4.wav.812.0.part"); empty when entry is no fresh_name(). Callers match
// the result against the names they write, so that nothing else of the
// same shape (a user's own ".x.1.2.part") is ever taken for theirs.
std::string_view fresh_name_of(std::string_view entry);

// The fresh file beside a file written whole: name + "." + six letters or
// digits + ".part" (mkstemps' pattern on Linux).
std::string fresh_beside_pattern(std::string_view name);
bool is_fresh_beside(std::string_view entry, std::string_view name);

// The private folder a temporary archive is written into when it cannot go
// beside the program: "keyharp-" and letters, digits or "-".
inline constexpr std::string_view kPrivateFolderPrefix = "keyharp-";
bool is_private_folder_name(std::string_view entry);

}  // namespace keyharp
