// The pieces the POSIX file steps share (file_steps_posix.h).
#include "soundbank/files/file_steps_posix.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

namespace keyharp {
namespace {

std::int64_t nanoseconds(const timespec& time)
{
    // Widened to 64 bits before multiplying, so a 32-bit time_t cannot overflow; 2 s and 5 ns give
    // 2000000005.
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

// Loops because write may take only part of the data; a size of 0 succeeds without a call.
bool write_all(int fd, const void* data, std::size_t size)
{
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, since retrying without progress could loop forever.
        if (n <= 0)
            return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool set_readable_by_all(int fd)
{
    // A file system that refuses or lacks mode changes counts as success, so true does not prove
    // the mode is 0644.
    return ::fchmod(fd, 0644) == 0 || errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP;
}

FileIdentity identity_of(const struct stat& info)
{
    const FileStamp stamp{static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim),
                          nanoseconds(info.st_ctim)};
    return {static_cast<std::uint64_t>(info.st_dev), 0, static_cast<std::uint64_t>(info.st_ino), nullptr, stamp};
}

std::optional<OpenFile> open_file(UniqueFd fd)
{
    auto state = std::make_unique<OpenFile::State>();
    // Folders, pipes and devices are refused; the fstat result stays in the state as taken here.
    if (!fd || ::fstat(fd.get(), &state->info) != 0 || !S_ISREG(state->info.st_mode))
        return std::nullopt;
    state->fd = std::move(fd);
    return OpenFile(std::move(state));
}

// Reads from the descriptor's current offset, and never past the size fstat reported, even if the
// file grows meanwhile.
std::optional<std::vector<std::uint8_t>> read_whole(const UniqueFd& file, std::uint64_t max_size)
{
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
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
    // Drops the zero-filled tail if the end came early: 100 bytes expected and 60 read returns 60.
    bytes.resize(got);
    return bytes;
}

}  // namespace keyharp
