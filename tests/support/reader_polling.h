#pragma once
// Reading a keyboard reader until the events a test caused have reached it.
#include "hotkeys/hotkey_table.h"

#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace keyharp::e2e {

// Events reach a reader asynchronously: read until a reading satisfies done,
// or limit passes. Reads before the events arrive see nothing and consume
// nothing.
inline std::optional<KeySnapshot> read_until(KeyboardReader& reader,
                                             const std::function<bool(const KeySnapshot&)>& done,
                                             std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        KeySnapshot snapshot{};
        reader.read_all(snapshot);
        if (done(snapshot))
            return snapshot;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

// The first reading in which any of codes is down or was tapped.
inline std::optional<KeySnapshot> read_until_seen(KeyboardReader& reader, const std::vector<int>& codes,
                                                  std::chrono::milliseconds limit)
{
    return read_until(
        reader,
        [&codes](const KeySnapshot& s) {
            for (const int code : codes)
                if (s[static_cast<size_t>(code)] != 0)
                    return true;
            return false;
        },
        limit);
}

}  // namespace keyharp::e2e
