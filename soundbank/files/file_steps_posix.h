#pragma once
// What the POSIX file steps share: the descriptors they hold, how a file's
// identity is read and how bytes go in and out. Used only by the file steps'
// own files.
#include "soundbank/files/file_system.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd_posix.h"

namespace keyharp {

struct NewFile::State {
    UniqueFd folder;  // a duplicate of the folder's descriptor: the file may outlive the Folder
    UniqueFd file;
    std::string fresh;
    std::string name;
};

struct OpenFile::State {
    UniqueFd fd;
    struct stat info;
};

struct Folder::State {
    UniqueFd fd;
};

// All of size bytes, written again after a short write or a signal.
bool write_all(int fd, const void* data, std::size_t size);

// 0644 whatever the umask; a file system without Unix modes (FAT, exFAT,
// some network ones) refuses the change and keeps what it has.
bool set_readable_by_all(int fd);

FileIdentity identity_of(const struct stat& info);

// The open descriptor as an OpenFile; nullopt unless it is a regular file.
std::optional<OpenFile> open_file(UniqueFd fd);

// A regular file of at most max_size bytes read whole from its open descriptor.
std::optional<std::vector<std::uint8_t>> read_whole(const UniqueFd& file, std::uint64_t max_size);

}  // namespace keyharp
