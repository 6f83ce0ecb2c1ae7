#pragma once
// Tells the user once, where they will see it even when Keyharp was started
// from the desktop's menu, that it cannot read the keyboards: a desktop
// notification (freedesktop notification service on the session bus) and one
// line on stderr.

namespace keyharp {

// Main thread, inside the QApplication. Later calls do nothing.
void notify_cannot_read_keyboards();

}  // namespace keyharp
