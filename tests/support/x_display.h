#pragma once
// An owned connection to an X display. No Xlib in this header: its macros
// clash with names in gtest and Qt.
#include <memory>

struct _XDisplay;

namespace keyharp::e2e {

struct DisplayCloser {
    void operator()(_XDisplay* display) const;
};
using DisplayPtr = std::unique_ptr<_XDisplay, DisplayCloser>;

// The display DISPLAY names; null when it cannot be opened.
DisplayPtr open_display();

// Maps a plain window of the test's own and gives it the focus, so that the
// program under test does not have it. Returns the window, or 0 when the
// focus could not be moved there.
unsigned long focus_own_window(_XDisplay* display);

}  // namespace keyharp::e2e
