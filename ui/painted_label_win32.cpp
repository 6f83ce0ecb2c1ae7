#include "ui/painted_label_win32.h"

#include "ui/control_registry_win32.h"

namespace keyharp {
namespace {

// The labels are the system's static controls, painted here: a screen
// reader (through UI Automation's proxy for them) reads each as static text
// named by its window text, which is the text it paints. Every static control
// has the same procedure, the system's, which does all this one leaves.
WNDPROC g_static_procedure = nullptr;

}  // namespace

std::unique_ptr<PaintedLabelWin32> PaintedLabelWin32::create(HWND parent, HINSTANCE instance,
                                                             const std::wstring& text, const GdiObject& font)
{
    std::unique_ptr<PaintedLabelWin32> self(new PaintedLabelWin32(font));
    self->window_ = CreateWindowExW(0, L"STATIC", text.c_str(), WS_CHILD | WS_CLIPSIBLINGS | SS_LEFT | SS_NOPREFIX,
                                    0, 0, 0, 0, parent, nullptr, instance, nullptr);
    if (self->window_ == nullptr)
        return nullptr;
    SetWindowLongPtrW(self->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self.get()));
    const auto system = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(self->window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PaintedLabelWin32::procedure)));
    if (g_static_procedure == nullptr)
        g_static_procedure = system;
    return self;
}

HGDIOBJ PaintedLabelWin32::font_of(const PaintedLabelWin32* label)
{
    // Before create() has tied the window to its label there is none.
    if (label == nullptr || label->font_.get() == nullptr)
        return GetStockObject(DEFAULT_GUI_FONT);
    return label->font_.get();
}

LRESULT CALLBACK PaintedLabelWin32::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    const auto* self = reinterpret_cast<const PaintedLabelWin32*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case control_change_message:
        carry_out_control_change(wparam, lparam);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font_of(self));
    case WM_ERASEBKGND:
        return 1;  // WM_PAINT covers every pixel
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT area;
        GetClientRect(window, &area);
        FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        const int length = GetWindowTextLengthW(window);
        if (length > 0) {
            std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
            text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
            HGDIOBJ before = SelectObject(dc, font_of(self));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, RGB(255, 255, 255));
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
                      DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            SelectObject(dc, before);
        }
        EndPaint(window, &paint);
        return 0;
    }
    default:
        break;
    }
    return CallWindowProcW(g_static_procedure, window, message, wparam, lparam);
}

}  // namespace keyharp
