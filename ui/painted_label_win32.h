#pragma once
// A solid black label with its text in white, on one line, centred both ways:
// a child window of its own class, painted by hand as the Qt one is. It also
// carries out the control changes sent to it (control_registry_win32.h).
// Main thread only.

#include "ui/gdi_object_win32.h"

#include <windows.h>

#include <memory>
#include <string>

namespace keyharp {

class PaintedLabelWin32 {
public:
    // A hidden child of parent showing text in font, which must outlive the
    // label and may change (a new font for new dots per inch); while it is
    // empty, the stock GUI font. Null when the window system refuses it.
    static std::unique_ptr<PaintedLabelWin32> create(HWND parent, HINSTANCE instance, const std::wstring& text,
                                                     const GdiObject& font);
    PaintedLabelWin32(const PaintedLabelWin32&) = delete;
    PaintedLabelWin32& operator=(const PaintedLabelWin32&) = delete;

    // Null once the parent has destroyed it (see forget_window).
    HWND window() const { return window_; }
    // For the parent's WM_NCDESTROY: its children are gone with it.
    void forget_window() { window_ = nullptr; }

private:
    explicit PaintedLabelWin32(const GdiObject& font) : font_(font) {}
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    static HGDIOBJ font_of(const PaintedLabelWin32* label);

    HWND window_ = nullptr;
    const GdiObject& font_;
};

}  // namespace keyharp
