#pragma once
// The first Keyharp hears later starts on the Qt event loop. Main thread only.
#include <functional>
#include <memory>

class QSocketNotifier;

namespace keyharp {

class SingleInstance;

// Calls on_request on the event loop's thread once per batch of later starts
// that asked for the window. Null for a start that is not the first. The
// watch ends when the returned notifier is destroyed; instance must outlive it.
std::unique_ptr<QSocketNotifier> watch_show_requests(SingleInstance& instance, std::function<void()> on_request);

}  // namespace keyharp
