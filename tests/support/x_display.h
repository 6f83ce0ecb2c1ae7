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

}  // namespace keyharp::e2e
