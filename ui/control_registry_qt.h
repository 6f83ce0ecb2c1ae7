#pragma once
// How the window hands its controls to set_control_left/set_control_visible.
// Main thread only.

#include "ui/controls.h"

class QWidget;

namespace keyharp {

// Main thread. From now on changes to `control` are carried out on `widget`.
// The stored left edge and visibility are taken from the widget.
void attach_control(Control control, QWidget* widget);

// Main thread. From now on changes to every control are only stored, and any
// thread still waiting for the main thread to carry a change out is released.
// Must run before the controls are destroyed and before the main thread stops
// handling events. Harmless when nothing is attached.
void detach_controls();

}  // namespace keyharp
