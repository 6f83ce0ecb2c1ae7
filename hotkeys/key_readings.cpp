/*
 * Counts the keys that hold each code between press and release, and turns the counts into a
 * snapshot on read.
 */
#include "hotkeys/key_readings.h"

#include <climits>

namespace keyharp {
namespace {

constexpr int16_t kReadingDown = INT16_MIN;
constexpr int16_t kReadingPressedSince = 1;

}  // namespace

void KeyReadings::press(VkPair vks)
{
    // Counted even for a key without codes, so any_down still sees it.
    ++down_keys_;
    for (const uint8_t vk : vks) {
        if (vk == 0)
            continue;
        ++down_count_[vk];
        pressed_since_read_[vk] = true;
    }
}

void KeyReadings::release(VkPair vks)
{
    if (down_keys_ > 0)
        --down_keys_;
    for (const uint8_t vk : vks) {
        // Stopping at 0 keeps the unsigned count from wrapping.
        if (vk != 0 && down_count_[vk] > 0)
            --down_count_[vk];
    }
}

void KeyReadings::read(KeySnapshot& out)
{
    out[0] = 0;
    for (size_t vk = 1; vk < out.size(); ++vk) {
        int16_t reading = pressed_since_read_[vk] ? kReadingPressedSince : 0;
        if (down_count_[vk] > 0)
            reading = static_cast<int16_t>(reading | kReadingDown);
        out[vk] = reading;
        // A held key thus loses the pressed bit at the next read but keeps kReadingDown.
        pressed_since_read_[vk] = false;
    }
}

}  // namespace keyharp
