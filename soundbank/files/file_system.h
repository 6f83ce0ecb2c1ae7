#pragma once
// The file-system steps of the sound bank and the note player, one binding
// per system (steps below a held folder in file_system_*, steps on a path in
// path_steps_*, what both share in file_steps_*; _posix, _win32). Paths are UTF-8
// texts in the system's own syntax. Below a Folder, every name is one path
// component and nothing is reached through a link: a symbolic link, junction
// or other reparse point is never entered, written through or removed as if
// it were what it points to.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace keyharp {

// What a file holds, as far as the system tells without reading it: its size
// and the times of its last write and last change. A write in place (cp over
// it, an editor saving in place, a shell's >) keeps the file's identity but
// changes at least one of these.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds (Linux) or 100 ns units (Windows)
    std::int64_t changed = 0;
    bool operator==(const FileStamp&) const = default;
};

// Which file a name stands for: the device and inode on Linux, the volume
// and file ID on Windows. Another file put at the same name has another; the
// same file renamed keeps it.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t high = 0;  // Windows' 128-bit IDs; 0 on Linux
    std::uint64_t low = 0;
    // Linux gives a deleted file's inode number to the next new file at
    // once; a file the program wrote is held open by this, so that its number
    // stays its own for as long as the identity is kept. Not compared.
    std::shared_ptr<const void> hold;
    // The file's stamp when this was taken. Not compared by ==: a file the
    // program wrote is still its own to remove only while unchanged() holds.
    FileStamp stamp;
    bool operator==(const FileIdentity& other) const
    {
        return volume == other.volume && high == other.high && low == other.low;
    }
    // The same file, and nothing written to it or changed on it since.
    bool unchanged(const FileIdentity& now) const { return *this == now && stamp == now.stamp; }
};

// Whether a folder is this process's alone (Folder::claim()).
enum class FolderClaim {
    held,         // this process holds it until the Folder is closed or it ends
    taken,        // another process holds it
    unsupported,  // the file system cannot tell; nobody holds it
};

// A file being written under a fresh name of its own; commit() puts it in
// place under its real name. Dropped without commit, the fresh file goes.
// The fresh name is a fresh_name() (fresh_names.h).
class NewFile {
public:
    struct State;  // the system's handle and names
    explicit NewFile(std::unique_ptr<State> state);
    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&&) = delete;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    bool write(std::span<const char> bytes);
    // Closes the file, leaves it readable by all and writable by its owner
    // (no read-only, hidden or system mark), and renames it to the real name.
    // With replace, a file there is replaced (a read-only one too) and a link
    // there is replaced itself; without, anything there makes it fail. The
    // file's identity with its stamp after the rename, or nullopt, with the
    // fresh file removed, when any step fails.
    std::optional<FileIdentity> commit(bool replace = true);

private:
    std::unique_ptr<State> state_;
};

// A regular file held open for reading at any offset: read through the
// descriptor (handle) it was opened or written with, never by its name again.
class OpenFile {
public:
    struct State;
    // The regular file at path, links followed; nullopt for anything else.
    static std::optional<OpenFile> open(const std::string& path);
    explicit OpenFile(std::unique_ptr<State> state);
    OpenFile(OpenFile&& other) noexcept;
    OpenFile& operator=(OpenFile&& other) noexcept;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile();

    // Up to into.size() bytes from offset; 0 at the end or on failure.
    std::size_t read_at(std::uint64_t offset, std::span<char> into) const;
    std::uint64_t size() const;
    FileIdentity identity() const;

private:
    std::unique_ptr<State> state_;
};

// An open folder, held so that it stays the one that was opened.
class Folder {
public:
    struct State;
    // The folder at path, links on the way followed (the user's own desktop
    // may be one); nullopt when there is no folder there.
    static std::optional<Folder> open(const std::string& path);
    explicit Folder(std::unique_ptr<State> state);
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();

    // The sub-folder name, made first when make is set and it is missing;
    // nullopt when it is missing, not a folder, a link, or name is not a
    // valid single name on this system.
    std::optional<Folder> sub_folder(const std::string& name, bool make) const;
    // A fresh file that commit() will put at name in this folder.
    std::optional<NewFile> new_file(const std::string& name) const;
    // The names in this folder as they are stored (their own case), without
    // "." and "..".
    std::vector<std::string> names() const;
    // Which file or folder name is, the name itself (a link is itself), with
    // its stamp; nullopt when nothing is there.
    std::optional<FileIdentity> identity(const std::string& name) const;
    // This folder's own identity.
    FileIdentity identity() const;
    // Whether this folder belongs to the user the program runs as.
    bool is_own() const;
    // Claims the folder for this process: the claim lasts until this Folder
    // (and every copy of its handle) is closed, or the process ends however
    // it ends, so a killed run never blocks the next. Never waits.
    FolderClaim claim() const;
    // Whether name is a regular file (not a link, FIFO or device).
    bool is_regular_file(const std::string& name) const;
    // The whole regular file name, or nullopt when it is not one, is larger
    // than max_size, or cannot be read. Never waits on a FIFO or a device,
    // never follows a link.
    std::optional<std::vector<std::uint8_t>> read_file(const std::string& name, std::uint64_t max_size) const;
    // Removes name when it is a file or a link to anything (the link itself);
    // a folder is left alone.
    bool remove_file(const std::string& name) const;
    // Removes name only while it is still the file identity names, unchanged
    // since (FileIdentity::unchanged). A name held open by another program is
    // tried again for about a second.
    bool remove_file_if(const std::string& name, const FileIdentity& identity) const;
    // Renames from to to in this folder, never replacing anything at to.
    bool rename_if_free(const std::string& from, const std::string& to) const;
    // Removes the sub-folder name when it is empty and not a link.
    bool remove_empty_sub_folder(const std::string& name) const;

private:
    std::unique_ptr<State> state_;
};

// Whether anything is at path (a dangling link counts).
bool path_exists(const std::string& path);
// Whether a folder is at path, links followed.
bool folder_exists(const std::string& path);
// Makes the folder path (its parent must exist); true when a folder is there
// afterwards, made now or before.
bool make_folder(const std::string& path);

// The whole file at path, or nullopt when it cannot be opened or read, or is
// not a regular file of at most max_size bytes. Never waits on a pipe or a
// device. A file that shrinks while being read gives the bytes that were
// there; one that grows gives no more than its size at the open.
std::optional<std::vector<std::uint8_t>> read_regular_file(const std::string& path, std::uint64_t max_size);

// Writes bytes to a fresh file beside path (fresh_beside_pattern()) and
// renames it to path without replacing anything: nullopt, leaving nothing,
// when anything (a file, a link, a folder) is at path or a step fails.
// Readable by all. The file stays open for reading back.
std::optional<OpenFile> write_if_free(const std::string& path, std::span<const unsigned char> bytes);

// A folder made afresh under base ("keyharp-" and six characters), only the
// user's, and the file name made afresh in it, only the user's, held open.
// Nullopt, leaving nothing, when either cannot be made or written.
struct PrivateFile {
    std::string folder;
    std::string file;
    OpenFile open;
};
std::optional<PrivateFile> write_private(const std::string& base, const std::string& name,
                                         std::span<const unsigned char> bytes);

// Removal by path, failures ignored: the file itself, never a link's target,
// and only while it is still the one identity names, unchanged; a folder
// only when it is empty.
void remove_path_if(const std::string& path, const FileIdentity& identity);
void remove_empty_folder_path(const std::string& path);

}  // namespace keyharp
