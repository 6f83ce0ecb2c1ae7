#pragma once
// The dots per inch a window is drawn at. Windows 10 before 1607 lacks the
// per-window and system calls, and a program that imports them does not start
// there at all: they are looked up when first needed, with older ways behind.

#include <windows.h>

namespace keyharp {

// The window's dots per inch: its own (1607 on), else its monitor's
// (per-monitor aware since 8.1), else the screen's; 96 when nothing answers.
UINT window_dpi(HWND window);

// The dots per inch the system's stock objects are made for: the primary
// screen's at log-on.
UINT system_dpi();

}  // namespace keyharp
