/*
 * Fills a snapshot with the system's asynchronous key states, keeping unused index 0 at zero.
 */
#include "hotkeys/keyboard_win32.h"

#include <windows.h>

namespace keyharp {

void KeyboardReaderWin32::read_all(KeySnapshot& out)
{
    out[0] = 0;
    for (int vk = 1; vk < static_cast<int>(out.size()); ++vk)
        out[static_cast<std::size_t>(vk)] = GetAsyncKeyState(vk);
}

}  // namespace keyharp
