#pragma once
// Where the program and the user's desktop are. Each call asks anew. Paths are
// UTF-8 texts in the system's own syntax.
#include <string>
#include <string_view>

namespace keyharp {

// The character between folders in a path: "/" on Linux, "\" on Windows.
char folder_separator();

// The user's desktop folder, always ending in the separator; empty when
// there is none. Linux: the XDG desktop directory. Windows: the shell's known
// Desktop folder.
std::string desktop_folder();

// The desktop folder that the text of a user-dirs.dirs file names for the user
// whose home is home, read as the XDG user-dirs tools read it ("$HOME/..." or
// an absolute path in double quotes, backslash escapes, the last assignment
// winning); empty when no line names one. Pure: any thread.
std::string desktop_from_user_dirs(std::string_view text, const std::string& home);

// The folder of the running executable, without a trailing separator; a
// drive's or share's root on Windows keeps its own: "E:\", since "E:" alone
// is the current folder of E:.
std::string program_folder();

// Where a private temporary archive goes. Linux: $XDG_RUNTIME_DIR when it is
// an absolute path to a folder of this user's that no one else can write,
// else /tmp (whose sticky bit keeps others from moving a folder made there).
// Windows: the user's temporary folder.
std::string private_archive_base();

// Makes the folder path and each missing one above it (a desktop folder that
// is not there yet); true when a folder is there afterwards. Any thread.
bool make_folder_with_parents(std::string path);

}  // namespace keyharp
