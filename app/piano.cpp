/*
 * A chosen letter lets later octave and zero keys through; these return whether to play, and the
 * name is read under a separate lock.
 */
#include "app/piano.h"

namespace keyharp {

void Piano::choose_letter(char letter)
{
    std::lock_guard guard(lock_);
    texts_.letter_marker.assign(1, '0');
    texts_.letter.assign(1, letter);
}

bool Piano::choose_octave(char digit)
{
    std::lock_guard guard(lock_);
    // Once a zero makes the letter "a0", its size 2 stops '1', while the marker "0" still lets '2'
    // pass.
    const std::string& guard_text = digit == '1' ? texts_.letter : texts_.letter_marker;
    if (guard_text.size() != 1)
        return false;
    texts_.octave.assign(1, digit);
    return true;
}

bool Piano::add_zero()
{
    std::lock_guard guard(lock_);
    if (texts_.letter_marker.size() != 1)
        return false;
    // The marker stays one character, so repeats pass: "a0", then "a00".
    texts_.letter += '0';
    return true;
}

std::string Piano::sample_name() const
{
    std::lock_guard guard(lock_);
    return texts_.letter + texts_.octave;
}

PianoTexts Piano::texts() const
{
    std::lock_guard guard(lock_);
    return texts_;
}

void Piano::clear()
{
    std::lock_guard guard(lock_);
    texts_ = PianoTexts{};
}

}  // namespace keyharp
