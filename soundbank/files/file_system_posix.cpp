// The sound bank's file steps with POSIX calls. Every step below a Folder goes
// through the folder's descriptor (openat and its kin) with O_NOFOLLOW, so a
// symbolic link inside the folder is never entered or written through.
#include "soundbank/files/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "soundbank/files/file_steps_posix.h"
#include "soundbank/files/fresh_names.h"
#include "base/unique_fd_posix.h"

namespace keyharp {
namespace {

// One path component: no "/", not empty, not "." or "..".
bool single_name(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

UniqueFd open_folder_at(int parent, const std::string& name)
{
    return UniqueFd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace

NewFile::NewFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
NewFile::NewFile(NewFile&& other) noexcept = default;

NewFile::~NewFile()
{
    if (state_ && state_->file) {
        state_->file.close();
        ::unlinkat(state_->folder.get(), state_->fresh.c_str(), 0);
    }
}

bool NewFile::write(std::span<const char> bytes)
{
    return state_->file && write_all(state_->file.get(), bytes.data(), bytes.size());
}

std::optional<FileIdentity> NewFile::commit(bool replace)
{
    if (!state_->file)
        return std::nullopt;
    bool ok = set_readable_by_all(state_->file.get());
    auto hold = std::make_shared<const UniqueFd>(::fcntl(state_->file.get(), F_DUPFD_CLOEXEC, 0));
    ok = state_->file.close() && ok && *hold;
    const int at = state_->folder.get();
    if (ok && replace) {
        ok = ::renameat(at, state_->fresh.c_str(), at, state_->name.c_str()) == 0;
    } else if (ok) {
        ok = ::renameat2(at, state_->fresh.c_str(), at, state_->name.c_str(), RENAME_NOREPLACE) == 0;
        // A file system without the flag: a hard link is made only where
        // nothing is, in one step; where links are not had either, the check
        // and the rename are two steps, as close together as they can be.
        if (!ok && errno == EINVAL) {
            ok = true;
            if (::linkat(at, state_->fresh.c_str(), at, state_->name.c_str(), 0) == 0) {
                ::unlinkat(at, state_->fresh.c_str(), 0);
            } else if (errno == EEXIST) {
                ok = false;
            } else {
                struct stat there {};
                ok = ::fstatat(at, state_->name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
                     ::renameat(at, state_->fresh.c_str(), at, state_->name.c_str()) == 0;
            }
        }
    }
    // The stamp after the rename, which itself changes the file's change time.
    struct stat info {};
    if (!ok || ::fstat(hold->get(), &info) != 0) {
        ::unlinkat(at, ok ? state_->name.c_str() : state_->fresh.c_str(), 0);
        return std::nullopt;
    }
    FileIdentity identity = identity_of(info);
    identity.hold = std::move(hold);
    return identity;
}

std::optional<OpenFile> OpenFile::open(const std::string& path)
{
    return open_file(UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)));
}

OpenFile::OpenFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
OpenFile::OpenFile(OpenFile&& other) noexcept = default;
OpenFile& OpenFile::operator=(OpenFile&& other) noexcept = default;
OpenFile::~OpenFile() = default;

std::size_t OpenFile::read_at(std::uint64_t offset, std::span<char> into) const
{
    std::size_t got = 0;
    while (got < into.size()) {
        const ssize_t n = ::pread(state_->fd.get(), into.data() + got, into.size() - got,
                                  static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

std::uint64_t OpenFile::size() const
{
    struct stat info {};
    return ::fstat(state_->fd.get(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

FileIdentity OpenFile::identity() const
{
    return identity_of(state_->info);
}

std::optional<Folder> Folder::open(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    return Folder(std::make_unique<State>(State{std::move(fd)}));
}

Folder::Folder(std::unique_ptr<State> state) : state_(std::move(state)) {}
Folder::Folder(Folder&& other) noexcept = default;
Folder& Folder::operator=(Folder&& other) noexcept = default;
Folder::~Folder() = default;

std::optional<Folder> Folder::sub_folder(const std::string& name, bool make) const
{
    if (!single_name(name))
        return std::nullopt;
    if (make && ::mkdirat(state_->fd.get(), name.c_str(), 0755) != 0 && errno != EEXIST)
        return std::nullopt;
    UniqueFd fd = open_folder_at(state_->fd.get(), name);
    if (!fd)
        return std::nullopt;
    return Folder(std::make_unique<State>(State{std::move(fd)}));
}

std::optional<NewFile> Folder::new_file(const std::string& name) const
{
    if (!single_name(name))
        return std::nullopt;
    UniqueFd folder(::fcntl(state_->fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!folder)
        return std::nullopt;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string fresh = fresh_name(name, static_cast<std::uint64_t>(::getpid()), attempt);
        UniqueFd file(
            ::openat(folder.get(), fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (file)
            return NewFile(std::make_unique<NewFile::State>(
                NewFile::State{std::move(folder), std::move(file), std::move(fresh), name}));
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

std::vector<std::string> Folder::names() const
{
    std::vector<std::string> found;
    // fdopendir takes the descriptor over; a fresh open of "." keeps ours and
    // starts the listing from the beginning.
    const int fd = ::openat(state_->fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return found;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return found;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            found.emplace_back(name);
    }
    ::closedir(dir);
    return found;
}

std::optional<FileIdentity> Folder::identity(const std::string& name) const
{
    struct stat info {};
    if (!single_name(name) || ::fstatat(state_->fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return identity_of(info);
}

FileIdentity Folder::identity() const
{
    struct stat info {};
    ::fstat(state_->fd.get(), &info);
    return identity_of(info);
}

bool Folder::is_own() const
{
    struct stat info {};
    return ::fstat(state_->fd.get(), &info) == 0 && info.st_uid == ::geteuid();
}

// flock on the folder's own descriptor: the kernel drops it with the last
// descriptor of this open, so a run that dies leaves no claim behind. A file
// system without flock (some network ones) claims nothing.
FolderClaim Folder::claim() const
{
    for (;;) {
        if (::flock(state_->fd.get(), LOCK_EX | LOCK_NB) == 0)
            return FolderClaim::held;
        if (errno == EWOULDBLOCK)
            return FolderClaim::taken;
        if (errno != EINTR)
            return FolderClaim::unsupported;
    }
}

bool Folder::is_regular_file(const std::string& name) const
{
    struct stat info {};
    return single_name(name) && ::fstatat(state_->fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode);
}

// O_NONBLOCK: opening a FIFO must not wait for a writer that never comes; the
// fstat then refuses it, as it does a device. O_NOFOLLOW: a link there is
// not a sample (one to /dev/zero would never end).
std::optional<std::vector<std::uint8_t>> Folder::read_file(const std::string& name, std::uint64_t max_size) const
{
    if (!single_name(name))
        return std::nullopt;
    const UniqueFd file(::openat(state_->fd.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    return read_whole(file, max_size);
}

bool Folder::remove_file(const std::string& name) const
{
    // unlinkat removes a name, never what a link points to, and fails on a folder.
    return single_name(name) && ::unlinkat(state_->fd.get(), name.c_str(), 0) == 0;
}

// POSIX has no removal by descriptor: the look and the removal are two steps,
// so a file put at the name in between would go. Nobody but the user moves
// files in their own sound folder, and not within microseconds of a close.
bool Folder::remove_file_if(const std::string& name, const FileIdentity& identity) const
{
    const std::optional<FileIdentity> now = this->identity(name);
    return now && identity.unchanged(*now) && remove_file(name);
}

bool Folder::rename_if_free(const std::string& from, const std::string& to) const
{
    if (!single_name(from) || !single_name(to))
        return false;
    const int at = state_->fd.get();
    if (::renameat2(at, from.c_str(), at, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL)
        return false;
    // A file system without the flag (some network ones): check, then rename.
    struct stat there {};
    if (::fstatat(at, to.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
        return false;
    return ::renameat(at, from.c_str(), at, to.c_str()) == 0;
}

bool Folder::remove_empty_sub_folder(const std::string& name) const
{
    // Fails on a link (ENOTDIR) and on a folder with anything left in it.
    return single_name(name) && ::unlinkat(state_->fd.get(), name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace keyharp
