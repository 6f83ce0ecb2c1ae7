// Where things are on a desktop that follows the XDG base-directory and
// user-dirs rules.
#include "soundbank/files/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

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

std::string configured_desktop(const std::string& home)
{
    std::ifstream in(config_folder(home) + "/user-dirs.dirs", std::ios::binary);
    std::string text;
    for (std::string line; std::getline(in, line);)
        text += line + '\n';
    return desktop_from_user_dirs(text, home);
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
