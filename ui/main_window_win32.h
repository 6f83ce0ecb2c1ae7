#pragma once
// The program's only window on Windows: the key chart, the usage box and the
// banner, as native controls. Main thread only.

#include "ui/gdi_object_win32.h"
#include "ui/painted_label_win32.h"

#include <windows.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace keyharp {

// The main window's class: a later start finds the running window by it.
inline constexpr wchar_t kMainWindowClass[] = L"KeyharpMainWindow";

class MainWindowWin32 {
public:
    // Creates the window, centred on the primary screen at its outer size
    // scaled to the window's dots per inch, and every control; the controls
    // are shown, the window itself stays hidden. Null when the window system
    // refuses the window.
    static std::unique_ptr<MainWindowWin32> create(HINSTANCE instance);
    ~MainWindowWin32();
    MainWindowWin32(const MainWindowWin32&) = delete;
    MainWindowWin32& operator=(const MainWindowWin32&) = delete;

    // Runs during WM_DESTROY, the window off the screen and its controls still
    // there. From then on control changes from other threads are only stored.
    void set_will_be_destroyed_handler(std::function<void()> handler);
    // Runs when the session ends (WM_ENDSESSION), just before the window is
    // destroyed: Windows ends the process soon after.
    void set_session_ending_handler(std::function<void()> handler);

    // Shows the window normally and brings it to the front, which gives the
    // usage box the focus.
    void show();

    // The window's own keys, from the message loop before translation: Esc
    // (no Shift, Ctrl or Alt) is a close request, Tab and Shift+Tab keep the
    // focus on the usage box. True when the message was used up.
    bool handle_own_key(const MSG& message);

    // Null once the window is destroyed.
    HWND window() const { return window_; }
    HWND usage_box() const { return usage_box_; }
    HWND banner() const { return label(0); }
    // The banner first, then the chart labels in the order of the layout.
    HWND label(std::size_t index) const { return labels_[index] ? labels_[index]->window() : nullptr; }
    static constexpr std::size_t label_count = 17;

private:
    MainWindowWin32() = default;
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    bool create_controls(HINSTANCE instance);
    // Fonts, places and sizes for the window's dots per inch.
    void make_fonts(UINT dpi);
    void lay_out(UINT dpi);

    HWND window_ = nullptr;
    HWND usage_box_ = nullptr;
    // The banner first, then the chart in table order.
    std::array<std::unique_ptr<PaintedLabelWin32>, label_count> labels_;
    GdiObject banner_font_;
    GdiObject chart_font_;
    GdiObject usage_font_;
    std::function<void()> will_be_destroyed_;
    std::function<void()> session_ending_;
};

}  // namespace keyharp
