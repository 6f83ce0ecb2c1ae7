/*
 * Builds temporary names and recognises them again by their text alone, without touching the disk.
 * Each builder and its recogniser must change together, or leftovers are no longer matched.
 */
#include "soundbank/files/fresh_names.h"

#include <algorithm>

namespace keyharp {
namespace {

constexpr std::string_view kPart = ".part";

bool all_digits(std::string_view text)
{
    // all_of holds for an empty range, so ".a.1..part" needs the emptiness test to be refused.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool letter_or_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string fresh_name(std::string_view name, std::uint64_t process, int attempt)
{
    return "." + std::string(name) + "." + std::to_string(process) + "." + std::to_string(attempt) + std::string(kPart);
}

std::string_view fresh_name_of(std::string_view entry)
{
    if (!entry.starts_with('.') || !entry.ends_with(kPart))
        return {};
    // Cut from the right, as the name may hold dots: ".c4.wav.812.0" loses "0", then "812".
    entry.remove_suffix(kPart.size());
    const auto attempt_dot = entry.rfind('.');
    if (attempt_dot == std::string_view::npos || !all_digits(entry.substr(attempt_dot + 1)))
        return {};
    entry = entry.substr(0, attempt_dot);
    const auto process_dot = entry.rfind('.');
    // At 0 the length below would wrap round; at 1 the name is empty.
    if (process_dot == std::string_view::npos || process_dot <= 1 || !all_digits(entry.substr(process_dot + 1)))
        return {};
    return entry.substr(1, process_dot - 1);
}

std::string fresh_beside_pattern(std::string_view name)
{
    // write_if_free() passes mkostemps a suffix length of 5, which must stay kPart's size.
    return std::string(name) + ".XXXXXX" + std::string(kPart);
}

bool is_fresh_beside(std::string_view entry, std::string_view name)
{
    constexpr std::size_t kRandom = 6;
    // The size test comes first and keeps the index in range.
    if (entry.size() != name.size() + 1 + kRandom + kPart.size() || !entry.starts_with(name) ||
        entry[name.size()] != '.' || !entry.ends_with(kPart))
        return false;
    const std::string_view random = entry.substr(name.size() + 1, kRandom);
    return std::all_of(random.begin(), random.end(), letter_or_digit);
}

bool is_private_folder_name(std::string_view entry)
{
    if (entry.size() <= kPrivateFolderPrefix.size() || !entry.starts_with(kPrivateFolderPrefix))
        return false;
    entry.remove_prefix(kPrivateFolderPrefix.size());
    // The dash admits the Windows form, process-ticks-attempt.
    return std::all_of(entry.begin(), entry.end(), [](char c) { return letter_or_digit(c) || c == '-'; });
}

}  // namespace keyharp
