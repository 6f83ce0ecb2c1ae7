#pragma once
// The program's frame on Qt. Main thread only.

namespace keyharp {

// Runs the whole program inside a QApplication that the caller has made:
// sets up, shows the window, runs the event loop, runs the exit processing.
// Keys are read from the keyboard devices when want_evdev and any keyboard can
// be read that way; otherwise (the user is told once when evdev was wanted)
// from the X display. Returns the process's exit code.
int run_keyharp(bool want_evdev = false);

}  // namespace keyharp
