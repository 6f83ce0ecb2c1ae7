#pragma once
// Where the program and the user's desktop are. Each call asks anew.
#include <string>
#include <string_view>

namespace keyharp {

// The user's XDG desktop directory, always ending in "/"; empty when the user
// has no home at all.
std::string desktop_folder();

// The desktop folder that the text of a user-dirs.dirs file names for the user
// whose home is home, read as the XDG user-dirs tools read it ("$HOME/..." or
// an absolute path in double quotes, backslash escapes, the last assignment
// winning); empty when no line names one. Pure: any thread.
std::string desktop_from_user_dirs(std::string_view text, const std::string& home);

// desktop_folder() + "raw/": where the samples live while the program runs.
std::string sound_folder();

// The directory of the running executable, without a trailing "/".
std::string program_folder();

}  // namespace keyharp
