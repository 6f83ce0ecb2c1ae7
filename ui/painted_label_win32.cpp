/*
 * Paints one line of white text, centred on black, in a child window of its own class. create()
 * registers the class and passes the new object along as the creation parameter; the procedure
 * keeps that pointer in the window's user data and gets the font through it. The text is kept as
 * the window text and read anew for each paint. Control changes arrive as messages and are carried
 * out on the window's thread.
 */
#include "ui/painted_label_win32.h"

#include "ui/control_registry_win32.h"

namespace keyharp {
namespace {

constexpr wchar_t label_class_name[] = L"KeyharpLabel";

bool register_label_class(HINSTANCE instance, WNDPROC procedure)
{
    // Runs once for the whole process and keeps its result, so a failed registration is not tried
    // again.
    static const bool registered = [&] {
        WNDCLASSEXW label{};
        label.cbSize = sizeof(label);
        label.lpfnWndProc = procedure;
        label.hInstance = instance;
        label.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        label.lpszClassName = label_class_name;
        return RegisterClassExW(&label) != 0;
    }();
    return registered;
}

}  // namespace

std::unique_ptr<PaintedLabelWin32> PaintedLabelWin32::create(HWND parent, HINSTANCE instance,
                                                             const std::wstring& text, const GdiObject& font)
{
    if (!register_label_class(instance, procedure))
        return nullptr;
    std::unique_ptr<PaintedLabelWin32> self(new PaintedLabelWin32(font));
    // The object must exist by now, because the procedure receives it during this call. The label
    // starts without size and hidden; placing and showing it is left to the caller.
    self->window_ = CreateWindowExW(0, label_class_name, text.c_str(), WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                                    parent, nullptr, instance, self.get());
    if (self->window_ == nullptr)
        return nullptr;
    return self;
}

HGDIOBJ PaintedLabelWin32::font_of(const PaintedLabelWin32* label)
{
    // Before WM_NCCREATE there is no label yet.
    if (label == nullptr || label->font_.get() == nullptr)
        return GetStockObject(DEFAULT_GUI_FONT);
    return label->font_.get();
}

LRESULT CALLBACK PaintedLabelWin32::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        auto* self = static_cast<PaintedLabelWin32*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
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
            // DT_NOPREFIX draws an ampersand as itself instead of underlining the next character.
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
                      DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            // The old font goes back before EndPaint, since a font must not stay selected when it
            // is deleted.
            SelectObject(dc, before);
        }
        EndPaint(window, &paint);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace keyharp
