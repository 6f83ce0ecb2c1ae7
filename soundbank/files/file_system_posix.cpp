// The sound bank's file steps with POSIX calls. Every step below a Folder goes
// through the folder's descriptor (openat and its kin) with O_NOFOLLOW, so a
// symbolic link inside the folder is never entered or written through.
#include "soundbank/files/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "base/unique_fd_posix.h"

namespace keyharp {

struct NewFile::State {
    UniqueFd folder;  // a duplicate of the folder's descriptor: the file may outlive the Folder
    UniqueFd file;
    std::string fresh_name;
    std::string name;
};

struct Folder::State {
    UniqueFd fd;
};

namespace {

bool write_all(int fd, const void* data, std::size_t size)
{
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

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
        ::unlinkat(state_->folder.get(), state_->fresh_name.c_str(), 0);
    }
}

bool NewFile::write(std::span<const char> bytes)
{
    return state_->file && write_all(state_->file.get(), bytes.data(), bytes.size());
}

bool NewFile::commit()
{
    if (!state_->file)
        return false;
    // 0644 whatever the umask.
    bool ok = ::fchmod(state_->file.get(), 0644) == 0;
    ok = state_->file.close() && ok;
    const int at = state_->folder.get();
    ok = ok && ::renameat(at, state_->fresh_name.c_str(), at, state_->name.c_str()) == 0;
    if (!ok)
        ::unlinkat(at, state_->fresh_name.c_str(), 0);
    return ok;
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
        std::string fresh = "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".part";
        UniqueFd file(::openat(folder.get(), fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (file)
            return NewFile(std::make_unique<NewFile::State>(
                NewFile::State{std::move(folder), std::move(file), std::move(fresh), name}));
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

bool Folder::remove_file(const std::string& name) const
{
    // unlinkat removes a name, never what a link points to, and fails on a folder.
    return single_name(name) && ::unlinkat(state_->fd.get(), name.c_str(), 0) == 0;
}

bool Folder::remove_empty_sub_folder(const std::string& name) const
{
    // Fails on a link (ENOTDIR) and on a folder with anything left in it.
    return single_name(name) && ::unlinkat(state_->fd.get(), name.c_str(), AT_REMOVEDIR) == 0;
}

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

std::FILE* open_for_reading(const std::string& path)
{
    return std::fopen(path.c_str(), "rbe");
}

bool file_begins_with(const std::string& path, std::span<const char> head)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return false;
    std::string got(head.size(), '\0');
    return ::read(fd.get(), got.data(), got.size()) == static_cast<ssize_t>(got.size()) &&
           std::string_view(got) == std::string_view(head.data(), head.size());
}

// O_NONBLOCK: opening a FIFO must not wait for a writer that never comes; the
// fstat then refuses it, as it does a device (a link to /dev/zero would never
// end).
std::optional<std::vector<std::uint8_t>> read_regular_file(const std::string& path, std::uint64_t max_size)
{
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file)
        return std::nullopt;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > max_size)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(file.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// The new file is created exclusively, so nothing already at path is opened
// or written; the rename replaces it as a name.
bool write_replacing(const std::string& path, std::span<const unsigned char> bytes)
{
    std::string temporary = path + ".XXXXXX";
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd)
        return false;
    bool ok = ::fchmod(fd.get(), 0644) == 0 && write_all(fd.get(), bytes.data(), bytes.size());
    ok = fd.close() && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

// mkdtemp: 0700, a new name, nothing followed; the file 0600, made afresh.
std::optional<PrivateFile> write_private(const std::string& base, const std::string& name,
                                         std::span<const unsigned char> bytes)
{
    std::string folder = base + "/keyharp-XXXXXX";
    if (!::mkdtemp(folder.data()))
        return std::nullopt;
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    UniqueFd fd;
    if (dir)
        fd = UniqueFd(::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    bool ok = fd && write_all(fd.get(), bytes.data(), bytes.size());
    if (fd)
        ok = fd.close() && ok;
    if (!ok) {
        if (dir)
            ::unlinkat(dir.get(), name.c_str(), 0);
        ::rmdir(folder.c_str());
        return std::nullopt;
    }
    return PrivateFile{folder, folder + "/" + name};
}

void remove_path(const std::string& path)
{
    ::unlink(path.c_str());
}

void remove_empty_folder_path(const std::string& path)
{
    ::rmdir(path.c_str());
}

}  // namespace keyharp
