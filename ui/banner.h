#pragma once
// The start-up banner over the key chart.

namespace keyharp {

// Moves the banner in, waits 2.5 s without blocking the main thread, hides it.
// Runs on a thread of its own.
void show_banner();

}  // namespace keyharp
