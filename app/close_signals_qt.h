#pragma once
// Watches CloseSignals on the Qt event loop. Main thread only.
#include <functional>
#include <memory>

class QSocketNotifier;

namespace keyharp {

class CloseSignals;

// Calls on_close on the event loop's thread, once per batch of signals that
// arrived, from the first turn of the loop after they came. The watch ends
// when the returned notifier is destroyed; close_signals must outlive it.
std::unique_ptr<QSocketNotifier> watch_close_signals(CloseSignals& close_signals, std::function<void()> on_close);

}  // namespace keyharp
