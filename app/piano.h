#pragma once
// The piano's state: the three texts the keys change (a note letter, the
// marker that a letter was chosen, an octave) and the sample name they
// spell. Which key does what is in program.cpp.
//
// Thread rule: any thread, several at once; every call takes the piano's
// lock, so each caller sees whole texts.
#include <mutex>
#include <string>

namespace keyharp {

struct PianoTexts {
    std::string letter;
    std::string letter_marker;
    std::string octave;
};

class Piano {
public:
    // A digit key: the letter ("a".."g") replaces what there was.
    void choose_letter(char letter);
    // A keypad digit ('1'..'7'): stores it and returns true (play) when a
    // one-letter choice stands. Keypad 1 tests the letter itself, the others
    // the marker: after the zero key has lengthened the letter, keypad 1
    // does nothing at all.
    bool choose_octave(char digit);
    // Keypad 0: adds a zero to the letter and returns true (play) once any
    // letter was chosen.
    bool add_zero();

    // letter + octave: the sample's name ("c5").
    std::string sample_name() const;
    PianoTexts texts() const;
    // Empties the three texts.
    void clear();

private:
    mutable std::mutex lock_;
    PianoTexts texts_;
};

}  // namespace keyharp
