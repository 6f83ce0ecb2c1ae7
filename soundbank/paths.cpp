#include "soundbank/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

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

// The value of XDG_DESKTOP_DIR in user-dirs.dirs, as xdg-user-dirs writes it:
// XDG_DESKTOP_DIR="$HOME/Desktop" or an absolute path in quotes.
std::string configured_desktop(const std::string& home)
{
    std::ifstream in(config_folder(home) + "/user-dirs.dirs");
    std::string line;
    std::string found;
    while (std::getline(in, line)) {
        constexpr std::string_view key = "XDG_DESKTOP_DIR=";
        std::string_view view(line);
        while (!view.empty() && (view.front() == ' ' || view.front() == '\t'))
            view.remove_prefix(1);
        if (!view.starts_with(key))
            continue;
        view.remove_prefix(key.size());
        if (view.size() < 2 || view.front() != '"')
            continue;
        view.remove_prefix(1);
        const auto close = view.find('"');
        if (close == std::string_view::npos)
            continue;
        view = view.substr(0, close);
        if (view.starts_with("$HOME"))
            found = home + std::string(view.substr(5));
        else if (view.starts_with("/"))
            found = std::string(view);
    }
    return found;
}

}  // namespace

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

std::string sound_folder()
{
    const std::string desktop = desktop_folder();
    return desktop.empty() ? std::string() : desktop + "raw/";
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

}  // namespace keyharp
