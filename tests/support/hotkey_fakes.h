#pragma once
// Stand-ins for the hotkey table's platform parts, driven by the test on its
// own thread: a keyboard that reads what the test says and a timer that ticks
// when the test says.
#include <deque>
#include <functional>
#include <vector>

#include "hotkeys/hotkey_table.h"

namespace keyharp::fakes {

// Each read takes the next scripted snapshot; with none scripted, `now`.
class ScriptedKeyboard final : public KeyboardReader {
public:
    void script(const KeySnapshot& snapshot) { script_.push_back(snapshot); }
    void read_all(KeySnapshot& out) override
    {
        ++reads;
        if (script_.empty()) {
            out = now;
            return;
        }
        out = script_.front();
        script_.pop_front();
    }
    int quiet_until_readable() override { return quiet_fd; }

    KeySnapshot now{};  // all up
    int reads = 0;
    int quiet_fd = -1;

private:
    std::deque<KeySnapshot> script_;
};

// Ticks only through tick(); notes every start and every quiet spell asked for.
class ManualTimer final : public PollTimer {
public:
    void start(int period_ms, std::function<void()> tick) override
    {
        periods.push_back(period_ms);
        tick_ = std::move(tick);
    }
    bool skip_ticks_until_readable(int fd) override
    {
        skips.push_back(fd);
        return true;
    }
    void tick() { tick_(); }

    std::vector<int> periods;
    std::vector<int> skips;

private:
    std::function<void()> tick_;
};

}  // namespace keyharp::fakes
