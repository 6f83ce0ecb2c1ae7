#pragma once
// The readings that keyboard bindings share: how many keys are holding each
// code down, and which codes went down since the previous reading. A key
// counts for the codes it was pressed with until it is released, so a change
// of Num Lock or of the keymap while it is held cannot leave a code stuck down.

#include <array>
#include <cstdint>

#include "hotkeys/hotkey_table.h"
#include "hotkeys/key_map.h"

namespace keyharp {

class KeyReadings {
public:
    void press(VkPair vks);
    void release(VkPair vks);

    // Fills out (down, up or tapped per code) and starts a new reading period.
    void read(KeySnapshot& out);

    bool any_down() const { return down_keys_ > 0; }

private:
    std::array<uint16_t, 256> down_count_{};
    std::array<bool, 256> pressed_since_read_{};
    int down_keys_ = 0;
};

}  // namespace keyharp
