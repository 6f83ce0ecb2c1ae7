// Where things are on a desktop that follows the XDG base-directory and
// user-dirs rules.
#include "soundbank/files/paths.h"

#include "base/unique_fd_posix.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace keyharp {
namespace {

std::string home_folder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

std::string config_folder(const std::string& home)
{
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return config;
    return home + "/.config";
}

// The file's text, or nothing when it is not a regular file: O_NONBLOCK so
// that a FIFO (or a device) at its name answers at once instead of waiting
// for a writer that may never come. Far larger than any real one is cut.
std::string read_user_dirs(const std::string& path)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    std::string text;
    char buffer[4096];
    while (text.size() < (1U << 20)) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    return text;
}

std::string configured_desktop(const std::string& home)
{
    return desktop_from_user_dirs(read_user_dirs(config_folder(home) + "/user-dirs.dirs"), home);
}

}  // namespace

char folder_separator()
{
    return '/';
}

std::string desktop_folder()
{
    const std::string home = home_folder();
    if (home.empty())
        return {};
    std::string desktop = configured_desktop(home);
    if (desktop.empty())
        desktop = home + "/Desktop";
    if (desktop.back() != '/')
        desktop += '/';
    return desktop;
}

std::string program_folder()
{
    std::string exe(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (n <= 0)
        return {};
    exe.resize(static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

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

}  // namespace keyharp
