#pragma once
// Where the program and the user's desktop are. Each call asks anew.
#include <string>

namespace keyharp {

// The user's XDG desktop directory, always ending in "/"; empty when the user
// has no home at all.
std::string desktop_folder();

// desktop_folder() + "raw/": where the samples live while the program runs.
std::string sound_folder();

// The directory of the running executable, without a trailing "/".
std::string program_folder();

}  // namespace keyharp
