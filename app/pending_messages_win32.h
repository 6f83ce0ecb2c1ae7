#pragma once
// The piano's pending-messages step on Windows: what a key-handler thread
// does before it asks for a note.

namespace keyharp {

// Dispatches whatever is queued for the calling thread and returns when its
// queue is empty. A key-handler thread owns no window, so it finds nothing.
// Thread rule: any thread, several at once.
void process_pending_messages_win32();

}  // namespace keyharp
