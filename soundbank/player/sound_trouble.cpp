/*
 * Keeps one listener and calls it, on the reporting thread, for the first report only.
 */
#include "soundbank/player/sound_trouble.h"

#include <atomic>

namespace keyharp {
namespace {

std::atomic<void (*)()> g_listener{nullptr};
std::atomic<bool> g_reported{false};

}  // namespace

void set_sound_unavailable_listener(void (*listener)())
{
    g_listener.store(listener);
}

void report_sound_unavailable()
{
    // The exchange lets just one of several racing callers through.
    if (g_reported.exchange(true))
        return;
    if (auto* listener = g_listener.load())
        listener();
}

}  // namespace keyharp
