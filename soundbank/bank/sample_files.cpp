/*
 * Decides which file names belong to the samples, all by one fixed table. A name is folded to
 * lower case and looked up there; the tests for set-aside and half-written files first strip their
 * own marking, then put what is left through the same lookup. An empty string means no match.
 */
#include "soundbank/bank/sample_files.h"

#include "soundbank/bank/sound_bank.h"
#include "soundbank/files/fresh_names.h"

#include <algorithm>

namespace keyharp {
namespace {

// Folds A to Z alone, whatever the locale; other bytes pass unchanged.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool all_digits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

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

std::string sample_file_of(std::string_view name)
{
    std::string folded(name);
    std::transform(folded.begin(), folded.end(), folded.begin(), lower);
    for (const std::string_view sample : sample_names())
        if (folded == std::string(sample) + ".wav")
            return folded;
    return {};
}

std::string kept_original(std::string_view name)
{
    const auto mark = name.rfind(kKeptMark);
    if (mark == std::string_view::npos)
        return {};
    const std::string_view rest = name.substr(mark + kKeptMark.size());
    // Nothing may follow the mark but a dash and digits: "-2" passes, "-" and "-2b" do not.
    if (!rest.empty() && !(rest.front() == '-' && all_digits(rest.substr(1))))
        return {};
    const std::string original(name.substr(0, mark));
    // Returned in the spelling it had, "C4.WAV" and not "c4.wav", so the file can go back under
    // its own name.
    return sample_file_of(original).empty() ? std::string() : original;
}

bool is_fresh_sample(std::string_view name)
{
    const std::string_view file = fresh_name_of(name);
    // Comparing with file itself demands lower case: "C4.wav" folds to "c4.wav", which differs,
    // and is refused.
    return !file.empty() && sample_file_of(file) == file;
}

}  // namespace keyharp
