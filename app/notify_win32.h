#pragma once
// A notice on Windows: the program's window shows no stderr, so what it has
// to run without is told in a message box.
#include <string>

namespace keyharp {

// Shows summary and body in a message box of its own, on a thread of its
// own, so that neither the caller nor the window waits for the user. Any
// thread.
void notify_win32(std::string summary, std::string body);

}  // namespace keyharp
