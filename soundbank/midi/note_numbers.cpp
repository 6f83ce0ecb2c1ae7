#include "soundbank/midi/note_numbers.h"

namespace keyharp {
namespace {

// Semitones above C of each letter a..g.
constexpr int kLetterSteps[] = {9, 11, 0, 2, 4, 5, 7};
// The name of each semitone above C, a sharp as the letter below and "m".
constexpr std::string_view kStepNames[] = {"c", "cm", "d", "dm", "e", "f", "fm", "g", "gm", "a", "am", "b"};

}  // namespace

std::optional<int> note_number(std::string_view name)
{
    if (name.size() < 2 || name.size() > 3 || name[0] < 'a' || name[0] > 'g' || name[1] < '0' || name[1] > '9')
        return std::nullopt;
    const int step = kLetterSteps[name[0] - 'a'];
    const bool sharp = name.size() == 3;
    // B and E have no sharp of their own.
    if (sharp && (name[2] != 'm' || step == 4 || step == 11))
        return std::nullopt;
    const int note = 12 * (name[1] - '0' + 1) + step + (sharp ? 1 : 0);
    if (note < kLowestNote || note > kHighestNote)
        return std::nullopt;
    return note;
}

std::string sample_name_of(int note)
{
    if (note < kLowestNote || note > kHighestNote)
        return {};
    const std::string_view step = kStepNames[note % 12];
    std::string name(step.substr(0, 1));
    name += static_cast<char>('0' + note / 12 - 1);
    name += step.substr(1);
    return name;
}

}  // namespace keyharp
