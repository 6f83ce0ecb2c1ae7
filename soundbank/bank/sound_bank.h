#pragma once
// The sound bank: the samples carried inside the program as one ZIP archive,
// unpacked onto the desktop at start and removed at close.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace keyharp {

// The 88 sample names, a0 .. c8 in order of pitch ("a0m" is A sharp 0). A
// sample's file is sound_folder() + name + ".wav". Constant: any thread.
const std::array<std::string_view, 88>& sample_names();

// Writes the embedded archive to program folder + "m.zip" (or, when that
// cannot be written, to a private place: see TemporaryArchive), unpacks it
// into the desktop folder and deletes the temporary file. Reports nothing.
// Does nothing without a desktop folder. Any one thread at a time (start-up
// runs it on a thread of its own while the window is built).
void install_sound_bank();

// A file holding bytes for as long as this lives: at the preferred path when
// that can be written, else "m.zip" in a folder of its own made under
// private_base. Deleted, with that folder, on destruction.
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

private:
    TemporaryArchive(std::string path, std::string folder)
        : path_(std::move(path)), folder_(std::move(folder))
    {
    }
    std::string path_;
    std::string folder_;  // the private folder; empty at the preferred place
};

// Removes what install_sound_bank put into desktop folder + "raw": the 88
// sample files, then the folder if that left it empty. Other files there, and
// anything behind a link (symbolic link, junction), are left alone. Main
// thread.
void remove_sound_bank();

}  // namespace keyharp
