#pragma once
// Word that the platform's sound system cannot be reached at all (its library
// is missing, or no server ever answered), for the program to pass on to the
// user. The player goes on silently either way. Portable.

namespace keyharp {

// Main thread, at start, before any note. A plain function, called on
// whichever thread found the trouble (the sound system's own included), at
// most once a run.
void set_sound_unavailable_listener(void (*listener)());

// Any thread; only the first call of a run reaches the listener.
void report_sound_unavailable();

}  // namespace keyharp
