#pragma once
// A ZIP archive's entries, read one after another with minizip.
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "soundbank/files/file_system.h"

namespace keyharp {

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
