#pragma once
// The piano's pending-messages step on Qt: what a key-handler thread does
// before it asks for a note.

namespace keyharp {

// Lets the calling thread handle its own pending events. A key-handler thread
// runs no event loop and owns no objects, so it finds none and returns at
// once; the main thread's events stay with the main thread.
// Thread rule: any thread, several at once.
void process_pending_messages_qt();

}  // namespace keyharp
