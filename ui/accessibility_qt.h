#pragma once
// What a screen reader finds in the main window, through Qt's accessibility
// (AT-SPI on Linux): the window by its title, then the key chart's cells as
// static texts from the top-left corner along the digits and down the
// letters, then the usage box as an editable text with its contents. The
// banner is left out: it only repeats the title for a moment, and a screen
// reader would otherwise announce it as it goes.

namespace keyharp {

// Main thread, inside the QApplication; later calls do nothing.
void install_window_accessibility();

}  // namespace keyharp
