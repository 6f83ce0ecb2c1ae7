#pragma once
// The poll tick on Qt's event loop.

#include <functional>
#include <memory>

#include "hotkeys/hotkey_table.h"

class QTimer;

namespace keyharp {

// A precise QTimer on the event loop of the thread that calls start().
// Thread rule: construct, start and destroy on that thread; the ticks run there.
class QtPollTimer final : public PollTimer {
public:
    QtPollTimer();
    ~QtPollTimer() override;
    QtPollTimer(const QtPollTimer&) = delete;
    QtPollTimer& operator=(const QtPollTimer&) = delete;

    // Starts ticking every period_ms (<= 0: 10 ms). Only the first call counts;
    // later calls are ignored, as the table starts its timer once.
    void start(int period_ms, std::function<void()> tick) override;

private:
    std::unique_ptr<QTimer> timer_;
    std::function<void()> tick_;
};

}  // namespace keyharp
