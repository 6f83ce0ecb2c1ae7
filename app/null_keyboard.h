#pragma once
// A keyboard that is never pressed, for when no X server can be read: the
// program then runs without keys instead of not at all.
#include "hotkeys/hotkey_table.h"

namespace keyharp {

class NullKeyboard final : public KeyboardReader {
public:
    void read_all(KeySnapshot& out) override { out.fill(0); }
};

}  // namespace keyharp
