#pragma once
// The file-system steps of the sound bank and the note player, one binding
// per system (file_system_posix.cpp, file_system_win32.cpp). Paths are UTF-8
// texts in the system's own syntax. Below a Folder, every name is one path
// component and nothing is reached through a link: a symbolic link, junction
// or other reparse point is never entered, written through or removed as if
// it were what it points to.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace keyharp {

// A file being written under a fresh name of its own; commit() puts it in
// place under its real name. Dropped without commit, the fresh file goes.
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
    // (no read-only, hidden or system mark), and renames it over the real
    // name: a read-only file there is replaced, a link there is replaced
    // itself. False, with the fresh file removed, when any step fails.
    bool commit();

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
    // Removes name when it is a file or a link to anything (the link itself);
    // a folder is left alone.
    bool remove_file(const std::string& name) const;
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

// Opens path for binary reading, links followed; nullptr when it cannot.
std::FILE* open_for_reading(const std::string& path);

// True when the file at path begins with head.
bool file_begins_with(const std::string& path, std::span<const char> head);

// The whole file at path, or nullopt when it cannot be opened or read, or is
// not a regular file of at most max_size bytes. Never waits on a pipe or a
// device. A file that shrinks while being read gives the bytes that were
// there; one that grows gives no more than its size at the open.
std::optional<std::vector<std::uint8_t>> read_regular_file(const std::string& path, std::uint64_t max_size);

// Writes bytes to a fresh file beside path and renames it to path, so that
// nothing already at path (a link, say) is opened or written. Readable by
// all. A file left half-written by a failure is removed again.
bool write_replacing(const std::string& path, std::span<const unsigned char> bytes);

// A folder made afresh under base, only the user's, and the file name made
// afresh in it, only the user's. Nullopt, leaving nothing, when either cannot
// be made or written.
struct PrivateFile {
    std::string folder;
    std::string file;
};
std::optional<PrivateFile> write_private(const std::string& base, const std::string& name,
                                         std::span<const unsigned char> bytes);

// Removal by path, failures ignored: the name itself, never a link's target.
void remove_path(const std::string& path);
void remove_empty_folder_path(const std::string& path);

}  // namespace keyharp
