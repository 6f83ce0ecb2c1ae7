#pragma once
// One line on stderr, in the user's language, for each part Keyharp has to
// run without: which part, and what to try. The window behaves as it would
// without the line; each is told at most once a run. Where the platform
// gave a notice shower, the user is also told where a menu start shows it
// (the desktop's notifications), since nobody reads that start's stderr.
// Portable.

#include <string>
#include <vector>

#include "i18n/texts.h"

namespace keyharp {

// Shows a notice (a heading and its text) to the user; must not block and
// may be called on any thread.
using NoticeShower = void (*)(std::string summary, std::string body);

// Main thread, at start, before anything is told. no_sound_body is the
// notice's text when no sound can be played, in the platform's own terms.
void set_notice_shower(NoticeShower show, i18n::Text no_sound_body = i18n::Text::notify_no_sound_body);

// Any thread: the sound server never answered (or its library is missing).
void tell_no_sound_server();

// No sample is in folder after the unpacking (empty: no folder could be had).
void tell_samples_missing(const std::string& folder);

// Only some samples are in folder: the notes of missing ("a0", "c5"...) stay
// silent. written is how many arrived.
void tell_some_samples_missing(const std::string& folder, std::size_t written,
                               const std::vector<std::string>& missing);

// No way to read the keyboard at all: no key will play.
void tell_no_keyboard();

// Another Keyharp plays from this desktop's sound folder (from another
// session, seat or machine): this start ends, its window out of reach.
void tell_sound_folder_taken();

}  // namespace keyharp
