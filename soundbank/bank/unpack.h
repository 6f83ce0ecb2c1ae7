#pragma once
// Unpacking a ZIP archive, entry by entry, with minizip.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "soundbank/files/file_system.h"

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

// Makes the folder path and each missing one above it (create-with-parents);
// true when a folder is there afterwards. Any thread.
bool make_folder_with_parents(std::string path);

struct ArchiveEntry {
    std::string name;  // as the archive stores it, "/" between folders
    bool is_folder = false;
    // A file's, decompressed and CRC-checked; valid during the visit only
    // (one buffer serves every entry in turn).
    std::span<const char> bytes;
};

// Walks the ZIP file held open as archive (never opened again by name) in
// central-directory order and hands visit each entry. False when the file
// is not a ZIP, an entry is encrypted, larger than max_entry or damaged, or
// visit returns false; the walk stops there. Any thread.
bool read_archive(const OpenFile& archive, std::uint64_t max_entry,
                  const std::function<bool(const ArchiveEntry&)>& visit);

}  // namespace keyharp
