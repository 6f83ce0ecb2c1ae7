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

std::string configured_desktop(const std::string& home)
{
    std::ifstream in(config_folder(home) + "/user-dirs.dirs", std::ios::binary);
    std::string text;
    for (std::string line; std::getline(in, line);)
        text += line + '\n';
    return desktop_from_user_dirs(text, home);
}

void skip_blanks(std::string_view& view)
{
    while (!view.empty() && (view.front() == ' ' || view.front() == '\t'))
        view.remove_prefix(1);
}

}  // namespace

// Line by line as the user-dirs tools' own lookup reads the file (it is
// written for the shell to source, but they parse it): blanks, XDG_DESKTOP_DIR,
// blanks, "=", blanks, a double quote, then "$HOME/" followed by a path below
// the home, or an absolute path; up to the next unescaped quote or the end of
// the line, a backslash taking the character after it as it stands. Any other
// line, comments included, is passed over; the last line that fits wins.
std::string desktop_from_user_dirs(std::string_view text, const std::string& home)
{
    std::string found;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        skip_blanks(line);
        constexpr std::string_view key = "XDG_DESKTOP_DIR";
        if (!line.starts_with(key))
            continue;
        line.remove_prefix(key.size());
        skip_blanks(line);
        if (!line.starts_with('='))
            continue;
        line.remove_prefix(1);
        skip_blanks(line);
        if (!line.starts_with('"'))
            continue;
        line.remove_prefix(1);

        std::string value;
        if (line.starts_with("$HOME/")) {
            line.remove_prefix(6);
            value = home + "/";
        } else if (!line.starts_with('/')) {
            continue;
        }
        while (!line.empty() && line.front() != '"') {
            if (line.front() == '\\' && line.size() > 1)
                line.remove_prefix(1);
            value += line.front();
            line.remove_prefix(1);
        }
        found = std::move(value);
    }
    return found;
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
