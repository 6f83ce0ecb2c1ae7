#pragma once
// One line on stderr, in the user's language, for each part Keyharp has to
// run without: which part, and what to try. The window behaves as it would
// without the line; each is told at most once a run. Portable.

#include <string>

namespace keyharp {

// Any thread: the sound server never answered (or its library is missing).
void tell_no_sound_server();

// The samples are not all in folder after the unpacking (empty: no folder
// could be had).
void tell_samples_missing(const std::string& folder);

// No way to read the keyboard at all: no key will play.
void tell_no_keyboard();

// Another Keyharp plays from this desktop's sound folder (from another
// session, seat or machine): this start ends, its window out of reach.
void tell_sound_folder_taken();

}  // namespace keyharp
