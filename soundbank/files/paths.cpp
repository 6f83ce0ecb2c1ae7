#include "soundbank/files/paths.h"

#include <string_view>

#include "soundbank/files/file_system.h"

namespace keyharp {
namespace {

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

// From the left, each missing folder of the path.
bool make_folder_with_parents(std::string path)
{
    const char separator = folder_separator();
    if (path.back() != separator)
        path += separator;
    for (std::size_t at = path.find(separator); at != std::string::npos; at = path.find(separator, at + 1)) {
        if (at == 0)
            continue;  // the root
        if (!make_folder(path.substr(0, at + 1)))
            return false;
    }
    return folder_exists(path);
}

}  // namespace keyharp
