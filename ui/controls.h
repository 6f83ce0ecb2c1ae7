#pragma once
// Changes to the window's controls that any thread may ask for.
//
// The window belongs to the main thread, so a change asked for elsewhere is
// carried out there while the caller waits. The values are also kept here, so
// a change asked for after the window is gone is simply remembered.

namespace keyharp {

// The controls that other threads change.
enum class Control {
    AS,  // the banner label
};

// Any thread. Stores `left` as the control's left edge. While the control's
// window exists, moves the control there (top and size kept) and has it
// repainted, on the main thread, and returns once that is done. Once the
// window is gone, or the main thread has left its event loop, only stores.
void set_control_left(Control control, int left);

// Any thread. Stores the flag. While the control's window exists, shows or
// hides the control on the main thread and returns once that is done; as
// above, afterwards only stores.
void set_control_visible(Control control, bool visible);

}  // namespace keyharp
