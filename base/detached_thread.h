#pragma once
// Starts a thread that nobody joins. On Windows it is a thread of the system's
// own: a detached std::thread there (winpthreads), started many times a
// second on a busy machine, now and then never runs its function, and
// whatever waited for it (the presses behind a key handler) waits for good.
//
// Thread rule: any thread.
#include <functional>

namespace keyharp {

// False when no thread could be started; the function is then not run.
bool start_detached_thread(std::function<void()> run) noexcept;

}  // namespace keyharp
