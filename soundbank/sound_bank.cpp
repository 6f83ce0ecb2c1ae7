#include "soundbank/sound_bank.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "soundbank/embedded_archive.h"
#include "soundbank/paths.h"

namespace keyharp {
namespace {

// Writes bytes to a new file beside path and renames it to path. The new
// file is created exclusively, so nothing already at path (a link to some
// other file, say) is opened or written; the rename replaces it as a name.
// A file left half-written by a failure is removed again.
bool write_all(int fd, std::span<const unsigned char> bytes)
{
    const unsigned char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool write_replacing(const std::string& path, std::span<const unsigned char> bytes)
{
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0644) == 0 && write_all(fd, bytes);
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

// A folder made afresh under base (mkdtemp: 0700, a new name, nothing
// followed), and the file "m.zip" made afresh in it, 0600. Returns the
// folder, or empty when either could not be made or written.
std::string write_private(const std::string& base, std::span<const unsigned char> bytes)
{
    std::string folder = base + "/keyharp-XXXXXX";
    if (!::mkdtemp(folder.data()))
        return {};
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int fd = -1;
    if (dir >= 0)
        fd = ::openat(dir, "m.zip", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && write_all(fd, bytes);
    if (fd >= 0)
        ok = ::close(fd) == 0 && ok;
    if (!ok && dir >= 0)
        ::unlinkat(dir, "m.zip", 0);
    if (dir >= 0)
        ::close(dir);
    if (!ok) {
        ::rmdir(folder.c_str());
        return {};
    }
    return folder;
}

}  // namespace

std::string private_archive_base()
{
    // The runtime folder only as the base-directory rules promise it: an
    // absolute path to a folder of this user's that nobody else can write.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        struct stat info {};
        if (::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
            (info.st_mode & (S_IWGRP | S_IWOTH)) == 0)
            return runtime;
    }
    return "/tmp";
}

std::optional<TemporaryArchive> TemporaryArchive::create(std::span<const unsigned char> bytes,
                                                         const std::string& preferred,
                                                         const std::string& private_base)
{
    if (write_replacing(preferred, bytes))
        return TemporaryArchive(preferred, {});
    std::string folder = write_private(private_base, bytes);
    if (folder.empty())
        return std::nullopt;
    return TemporaryArchive(folder + "/m.zip", folder);
}

TemporaryArchive::TemporaryArchive(TemporaryArchive&& other) noexcept
    : path_(std::exchange(other.path_, {})), folder_(std::exchange(other.folder_, {}))
{
}

TemporaryArchive::~TemporaryArchive()
{
    if (!path_.empty())
        ::unlink(path_.c_str());
    if (!folder_.empty())
        ::rmdir(folder_.c_str());
}

const std::array<std::string_view, 88>& sample_names()
{
    static constexpr std::array<std::string_view, 88> names = {
        "a0", "a0m", "b0",
        "c1", "c1m", "d1", "d1m", "e1", "f1", "f1m", "g1", "g1m", "a1", "a1m", "b1",
        "c2", "c2m", "d2", "d2m", "e2", "f2", "f2m", "g2", "g2m", "a2", "a2m", "b2",
        "c3", "c3m", "d3", "d3m", "e3", "f3", "f3m", "g3", "g3m", "a3", "a3m", "b3",
        "c4", "c4m", "d4", "d4m", "e4", "f4", "f4m", "g4", "g4m", "a4", "a4m", "b4",
        "c5", "c5m", "d5", "d5m", "e5", "f5", "f5m", "g5", "g5m", "a5", "a5m", "b5",
        "c6", "c6m", "d6", "d6m", "e6", "f6", "f6m", "g6", "g6m", "a6", "a6m", "b6",
        "c7", "c7m", "d7", "d7m", "e7", "f7", "f7m", "g7", "g7m", "a7", "a7m", "b7",
        "c8",
    };
    return names;
}

void install_sound_bank()
{
    const std::string desktop = desktop_folder();
    if (desktop.empty())
        return;
    // Beside the program folder, not inside it: the folder has no trailing "/".
    // An installed program's folder is the system's, though, so the archive
    // then goes to a private place of the user's.
    const auto archive =
        TemporaryArchive::create(embedded_archive(), program_folder() + "m.zip", private_archive_base());
    if (archive)
        unpack_archive(archive->path(), desktop);
}

void remove_sound_bank()
{
    const std::string desktop = desktop_folder();
    if (desktop.empty())
        return;
    const std::string target = desktop + "raw";
    // O_NOFOLLOW: a "raw" that is a link is not ours and is left alone.
    const int folder = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return;
    // unlinkat removes a name, never what a link points to, and fails on a
    // folder; the user's own files in raw are not touched.
    for (const std::string_view name : sample_names())
        ::unlinkat(folder, (std::string(name) + ".wav").c_str(), 0);
    ::close(folder);
    ::rmdir(target.c_str());  // fails, harmlessly, while anything is left in it
}

}  // namespace keyharp
