#pragma once
// The sound bank: the samples carried inside the program as one ZIP archive,
// unpacked onto the desktop at start and removed at close.
#include <functional>
#include <string>

namespace keyharp {

// Writes the embedded archive to program folder + "m.zip", unpacks it into the
// desktop folder and deletes the temporary file. Reports nothing. Main thread.
void install_sound_bank();

// Removes what install_sound_bank put into desktop folder + "raw". Main thread.
void remove_sound_bank();

using UnpackProgress = std::function<void(int percent, const std::string& path_written)>;

// 1: every entry unpacked; 0: folder cannot be made, not a ZIP, or an entry
// failed; -1: a text is empty or the archive file does not exist.
int unpack_archive(const std::string& archive, const std::string& folder,
                   const UnpackProgress& progress = {});

}  // namespace keyharp
