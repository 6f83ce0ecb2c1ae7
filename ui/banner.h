#pragma once
// The start-up banner over the key chart.

namespace keyharp {

// How long the banner stays, in milliseconds of the monotonic clock.
inline constexpr long long banner_milliseconds = 2500;

// Moves the banner label in, waits banner_milliseconds without blocking the
// main thread, then hides the label for good. Runs on a thread of its own and
// returns normally even when the window was closed in between.
void show_banner();

}  // namespace keyharp
