#pragma once
// Unpacking a whole ZIP archive into a folder, entry by entry, through the
// program's own archive reader and file steps: the tests' and benchmarks'
// measure of what the reader and the folder steps do on any archive.
#include <functional>
#include <string>

namespace keyharp {

using UnpackProgress = std::function<void(int percent, const std::string& path_written)>;

// Unpacks the ZIP file archive into folder (made with its parents if
// missing), entry by entry in central-directory order; calls progress after
// each entry with the percentage done and the path written. Folders are made
// only for folder entries. Files replace what is at their place, read-only
// files included, and are left 0644 (Windows: normal attributes). Stops at the
// first failure and keeps what it wrote. Entries named absolutely, with "..",
// or with a name the system cannot hold as it stands are refused, and no
// write goes through a link inside folder.
// 1: every entry unpacked; 0: folder cannot be made, not a ZIP, or an entry
// failed or was refused; -1: a text is empty or the archive file does not
// exist. Any thread, but not two at once into the same folder.
int unpack_archive(const std::string& archive, const std::string& folder,
                   const UnpackProgress& progress = {});

}  // namespace keyharp
