#pragma once
// The program's frame on Qt. Main thread only.

namespace keyharp {

class SingleInstance;

// Runs the whole program inside a QApplication that the caller has made:
// sets up, shows the window, runs the event loop, runs the exit processing.
// Keys are read from the keyboard devices when want_evdev and any keyboard can
// be read that way; otherwise (the user is told once when evdev was wanted)
// from the X display; what the user is told then depends on wayland_session.
// A later start's request for the window (instance: this
// start's claim, null when unguarded) brings it to the front. Returns the
// process's exit code.
int run_keyharp(bool want_evdev = false, bool wayland_session = false, SingleInstance* instance = nullptr);

}  // namespace keyharp
