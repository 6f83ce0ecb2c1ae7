#pragma once
// Tells the user where they will see it even when Keyharp was started from
// the desktop's menu: a desktop notification (freedesktop notification
// service on the session bus).

#include <string>

namespace keyharp {

// Main thread, inside the QApplication: that the keyboards cannot be read,
// once (later calls do nothing), as a notification and one line on stderr.
// On a Wayland session only X11 windows' keys are heard then; on X11 the X11
// reader hears them whichever window has the focus.
void notify_cannot_read_keyboards(bool wayland_session);

// Any thread, once the QApplication exists: a notification with summary as
// its heading, sent from the main thread's loop. Nothing on stderr.
void notify_desktop(std::string summary, std::string body);

}  // namespace keyharp
