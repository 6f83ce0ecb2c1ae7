#pragma once
// How the Windows window hands its controls to set_control_left and
// set_control_visible, and carries their changes out.

#include "ui/controls.h"

#include <windows.h>

namespace keyharp {

// Sent to a control's own window to carry a change out on the main thread:
// wParam is the Control, lParam the property (0 left, 1 visible). The
// control's window procedure passes it to carry_out_control_change.
inline constexpr UINT control_change_message = WM_APP + 0x4b;

// Main thread. From now on changes to `control` are carried out on `window`;
// the stored left edge and visibility are taken from left and visible.
void attach_control(Control control, HWND window, int left, bool visible);

// Main thread. From now on changes to every control are only stored. Must run
// before the controls are destroyed (the main window's WM_DESTROY).
void detach_controls();

// The stored values (left in pixels at 96 dots per inch). Any thread.
int stored_control_left(Control control);
bool stored_control_visible(Control control);

// Main thread, for control_change_message: brings the control's window in
// line with its stored value; the latest stored value wins.
void carry_out_control_change(WPARAM control, LPARAM property);

}  // namespace keyharp
