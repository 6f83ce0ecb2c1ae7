/*
 * Empties the calling thread's message queue without waiting for more.
 */
#include "app/pending_messages_win32.h"

#include <windows.h>

namespace keyharp {

void process_pending_messages_win32()
{
    MSG message;
    // The null window also takes in messages posted to the thread itself.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace keyharp
