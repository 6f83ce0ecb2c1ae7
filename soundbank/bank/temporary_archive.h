#pragma once
// The embedded archive as a file for the time of its unpacking, and the
// clean-up of what killed runs left of it. Any one thread at a time.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "soundbank/files/file_system.h"

namespace keyharp {

// The temporary archive's file name, beside the program folder or in a
// private folder of its own.
inline constexpr std::string_view kArchiveName = "m.zip";

// A file holding bytes for as long as this lives: at the preferred path when
// that can be written, else "m.zip" in a folder of its own made under
// private_base. Held open from the write on, for reading back; deleted, with
// that folder, on destruction, unless another file has taken its name.
class TemporaryArchive {
public:
    // At preferred the file is written fresh and renamed into place, so a
    // link at that name is replaced, not written through. The private folder
    // and its file are both made afresh and only the user's, so nothing there
    // is followed or shared. Nullopt when neither place can be written.
    static std::optional<TemporaryArchive> create(std::span<const unsigned char> bytes,
                                                  const std::string& preferred,
                                                  const std::string& private_base);
    TemporaryArchive(TemporaryArchive&& other) noexcept;
    TemporaryArchive& operator=(TemporaryArchive&&) = delete;
    TemporaryArchive(const TemporaryArchive&) = delete;
    TemporaryArchive& operator=(const TemporaryArchive&) = delete;
    ~TemporaryArchive();

    const std::string& path() const { return path_; }
    // The file as written: read it through this, never by path().
    const OpenFile& file() const { return *file_; }

private:
    TemporaryArchive(OpenFile file, std::string path, std::string folder)
        : file_(std::move(file)), path_(std::move(path)), folder_(std::move(folder))
    {
    }
    std::optional<OpenFile> file_;
    std::string path_;
    std::string folder_;  // the private folder; empty at the preferred place
};

// Where the archive goes first: the program folder + "m.zip", beside the
// folder, not inside it (the folder has no trailing separator); empty when
// the program folder is a root or unknown.
std::string preferred_archive_path();

// What runs killed before they could clean up left of the temporary archive:
// the fresh file beside path, and private folders under base that hold
// nothing but the archive (or nothing at all). Anything else stays.
void remove_leftover_archives(const std::string& path, const std::string& base);

}  // namespace keyharp
