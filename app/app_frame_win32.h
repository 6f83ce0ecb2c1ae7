#pragma once
// The program's frame on Windows. Main thread only.

namespace keyharp {

// Sets up, creates the window hidden, runs the created handler, shows the
// window, runs the message loop until the window is gone, then runs the exit
// processing. Returns the process's exit code.
int run_keyharp();

}  // namespace keyharp
