#pragma once
// The sound bank: the samples carried inside the program as one ZIP archive,
// unpacked onto the desktop at start and removed at close.
#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace keyharp {

// The 88 sample names, a0 .. c8 in order of pitch ("a0m" is A sharp 0). A
// sample's file is sound_folder() + name + ".wav". Constant: any thread.
const std::array<std::string_view, 88>& sample_names();

// Writes the embedded archive to program folder + "m.zip", unpacks it into the
// desktop folder and deletes the temporary file. Reports nothing. The archive
// file is written fresh and renamed into place, so a link at that name is
// replaced, not written through. Does nothing without a desktop folder.
// Main thread.
void install_sound_bank();

// Removes what install_sound_bank put into desktop folder + "raw": the 88
// sample files, then the folder if that left it empty. Other files there, and
// anything behind a symbolic link, are left alone. Main thread.
void remove_sound_bank();

using UnpackProgress = std::function<void(int percent, const std::string& path_written)>;

// Unpacks the ZIP file archive into folder (made with its parents if
// missing), entry by entry in central-directory order; calls progress after
// each entry with the percentage done and the path written. Folders are made
// only for folder entries. Files replace what is at their place, read-only
// files included, and are left 0644. Stops at the first failure and keeps
// what it wrote. Entries named absolutely or with ".." are refused, and no
// write goes through a symbolic link inside folder.
// 1: every entry unpacked; 0: folder cannot be made, not a ZIP, or an entry
// failed or was refused; -1: a text is empty or the archive file does not
// exist. Any thread, but not two at once into the same folder.
int unpack_archive(const std::string& archive, const std::string& folder,
                   const UnpackProgress& progress = {});

}  // namespace keyharp
