// The file steps with POSIX calls that take a path rather than a held
// folder: the temporary archive's places and the checks and removals around
// them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "soundbank/files/file_steps_posix.h"
#include "soundbank/files/fresh_names.h"

namespace keyharp {

bool path_exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool folder_exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool make_folder(const std::string& path)
{
    return ::mkdir(path.c_str(), 0755) == 0 || (errno == EEXIST && folder_exists(path));
}

std::optional<std::vector<std::uint8_t>> read_regular_file(const std::string& path, std::uint64_t max_size)
{
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    return read_whole(file, max_size);
}

// The new file is created exclusively, so nothing already at path is opened
// or written, and renamed without replacing: whatever is at path stays.
// Opened for reading too, so that it can be read back through the same
// descriptor.
std::optional<OpenFile> write_if_free(const std::string& path, std::span<const unsigned char> bytes)
{
    std::string temporary = fresh_beside_pattern(path);
    UniqueFd fd(::mkostemps(temporary.data(), 5, O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    bool ok = set_readable_by_all(fd.get()) && write_all(fd.get(), bytes.data(), bytes.size());
    if (ok && ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        // A file system without the flag: a hard link fails, as the flag
        // would, when anything is at path; without links, nothing is risked.
        ok = errno == EINVAL && ::link(temporary.c_str(), path.c_str()) == 0;
        if (ok)
            ::unlink(temporary.c_str());
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return std::nullopt;
    }
    return open_file(std::move(fd));
}

// mkdtemp: 0700, a new name, nothing followed; the file 0600, made afresh.
std::optional<PrivateFile> write_private(const std::string& base, const std::string& name,
                                         std::span<const unsigned char> bytes)
{
    std::string folder = base + "/" + std::string(kPrivateFolderPrefix) + "XXXXXX";
    if (!::mkdtemp(folder.data()))
        return std::nullopt;
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    UniqueFd fd;
    if (dir)
        fd = UniqueFd(::openat(dir.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    std::optional<OpenFile> open;
    if (fd && write_all(fd.get(), bytes.data(), bytes.size()))
        open = open_file(std::move(fd));
    if (!open) {
        if (dir)
            ::unlinkat(dir.get(), name.c_str(), 0);
        ::rmdir(folder.c_str());
        return std::nullopt;
    }
    return PrivateFile{folder, folder + "/" + name, std::move(*open)};
}

void remove_path_if(const std::string& path, const FileIdentity& identity)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && identity.unchanged(identity_of(info)))
        ::unlink(path.c_str());
}

void remove_empty_folder_path(const std::string& path)
{
    ::rmdir(path.c_str());
}

}  // namespace keyharp
