#include "ui/main_window_win32.h"

#include "base/utf16_win32.h"
#include "i18n/texts.h"
#include "ui/control_registry_win32.h"
#include "ui/dpi_win32.h"
#include "ui/resources_win32.h"
#include "ui/window_layout.h"

#include <initializer_list>
#include <string_view>

namespace keyharp {
namespace {

constexpr const wchar_t* window_class_name = kMainWindowClass;

// The window's texts and faces are its own constants, all valid UTF-8; one
// that were not would show as nothing rather than as something else.
std::wstring widen(std::string_view utf8)
{
    return to_utf16(std::string(utf8)).value_or(std::wstring());
}

int scaled(int pixels, UINT dpi)
{
    return MulDiv(pixels, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

UINT dpi_of(HWND window)
{
    return window_dpi(window);
}

int CALLBACK note_face_found(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found)
{
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool face_installed(const std::wstring& face)
{
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    face.copy(wanted.lfFaceName, LF_FACESIZE - 1);
    bool found = false;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &wanted, note_face_found, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

// The first installed face of the wanted ones, else of the fallbacks; when
// none is, the first wanted, and the font mapper picks its nearest.
std::wstring installed_face(std::initializer_list<std::string_view> wanted)
{
    for (const std::string_view face : wanted) {
        if (face_installed(widen(face)))
            return widen(face);
    }
    for (const std::string_view face : layout::fallback_faces) {
        if (face_installed(widen(face)))
            return widen(face);
    }
    return widen(*wanted.begin());
}

GdiObject make_font(int em_height, int weight, const std::wstring& face)
{
    // A negative height asks for the character height, not the cell height.
    return GdiObject(CreateFontW(-em_height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY,
                                 DEFAULT_PITCH | FF_DONTCARE, face.c_str()));
}

// The usage text in the user's language, the last line set apart by an
// empty line, joined by the edit control's line break.
std::wstring usage_text()
{
    using i18n::Text;
    std::string joined;
    for (const Text line : {Text::usage_title, Text::usage_notes, Text::usage_octaves}) {
        joined += i18n::text(line);
        joined += "\r\n";
    }
    joined += "\r\n";
    joined += i18n::text(Text::usage_start);
    return widen(joined);
}

// The chart's cells in the layout's order: the corner and the keypad digits
// as they are, then the note letters' rows in the user's language.
std::string_view cell_text(std::size_t index)
{
    constexpr std::size_t first_letter_cell = 9;
    if (index < first_letter_cell)
        return layout::chart_cells[index].text;
    return i18n::text(static_cast<i18n::Text>(static_cast<std::size_t>(i18n::Text::chart_row_a) + index -
                                              first_letter_cell));
}

void place(HWND control, const layout::Box& box, int left, UINT dpi)
{
    SetWindowPos(control, nullptr, scaled(left, dpi), scaled(box.top, dpi), scaled(box.width, dpi),
                 scaled(box.height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

std::unique_ptr<MainWindowWin32> MainWindowWin32::create(HINSTANCE instance)
{
    static const bool registered = [instance] {
        WNDCLASSEXW main{};
        main.cbSize = sizeof(main);
        main.lpfnWndProc = window_procedure;
        main.hInstance = instance;
        main.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(KEYHARP_ICON), IMAGE_ICON,
                                                   GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                                                   LR_DEFAULTCOLOR));
        main.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(KEYHARP_ICON), IMAGE_ICON,
                                                     GetSystemMetrics(SM_CXSMICON),
                                                     GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
        main.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        main.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        main.lpszClassName = window_class_name;
        return RegisterClassExW(&main) != 0;
    }();
    if (!registered)
        return nullptr;

    std::unique_ptr<MainWindowWin32> self(new MainWindowWin32);
    // The whole primary screen, not its work area; a window larger than the
    // screen gets a negative place, truncated toward zero like any other.
    const int screen_width = GetSystemMetrics(SM_CXSCREEN);
    const int screen_height = GetSystemMetrics(SM_CYSCREEN);
    // A fixed frame (no sizing border), a caption with the system menu and
    // its close button only; its own taskbar button.
    constexpr DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    CreateWindowExW(WS_EX_APPWINDOW, window_class_name, L"Keyharp", style,
                    (screen_width - layout::window_width) / 2, (screen_height - layout::window_height) / 2,
                    layout::window_width, layout::window_height, nullptr, nullptr, instance, self.get());
    if (self->window_ == nullptr)
        return nullptr;

    // The sizes are for 96 dots per inch; the window now knows its monitor's.
    const UINT dpi = dpi_of(self->window_);
    if (dpi != USER_DEFAULT_SCREEN_DPI) {
        const int width = scaled(layout::window_width, dpi);
        const int height = scaled(layout::window_height, dpi);
        SetWindowPos(self->window_, nullptr, (screen_width - width) / 2, (screen_height - height) / 2, width,
                     height, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // Move stays, so the caption still drags the window; nothing resizes it.
    if (HMENU menu = GetSystemMenu(self->window_, FALSE)) {
        for (const UINT command : {SC_RESTORE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE})
            DeleteMenu(menu, command, MF_BYCOMMAND);
    }

    if (!self->create_controls(instance)) {
        DestroyWindow(self->window_);
        return nullptr;
    }
    return self;
}

MainWindowWin32::~MainWindowWin32()
{
    if (window_ != nullptr)
        DestroyWindow(window_);
}

void MainWindowWin32::set_will_be_destroyed_handler(std::function<void()> handler)
{
    will_be_destroyed_ = std::move(handler);
}

void MainWindowWin32::set_session_ending_handler(std::function<void()> handler)
{
    session_ending_ = std::move(handler);
}

bool MainWindowWin32::create_controls(HINSTANCE instance)
{
    const UINT dpi = dpi_of(window_);
    make_fonts(dpi);

    auto make_label = [&](std::unique_ptr<PaintedLabelWin32>& label, std::string_view text,
                          const GdiObject& font) {
        label = PaintedLabelWin32::create(window_, instance, widen(text), font);
        return label != nullptr;
    };
    if (!make_label(labels_[0], layout::banner_text, banner_font_))
        return false;
    for (std::size_t i = 0; i < layout::chart_cells.size(); ++i) {
        if (!make_label(labels_[i + 1], cell_text(i), chart_font_))
            return false;
    }

    // Word wrap comes from leaving out horizontal scrolling; no border.
    usage_box_ = CreateWindowExW(0, L"EDIT", usage_text().c_str(),
                                 WS_CHILD | WS_CLIPSIBLINGS | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE |
                                     ES_AUTOVSCROLL | ES_WANTRETURN | ES_LEFT,
                                 0, 0, 0, 0, window_, nullptr, instance, nullptr);
    if (usage_box_ == nullptr)
        return false;
    SendMessageW(usage_box_, EM_SETLIMITTEXT, 0, 0);
    SendMessageW(usage_box_, WM_SETFONT, reinterpret_cast<WPARAM>(usage_font_.get()), FALSE);
    SendMessageW(usage_box_, EM_SETSEL, 0, 0);

    attach_control(Control::AS, banner(), layout::banner_box.left, true);
    lay_out(dpi);

    // Bottom first, each put on top of those before it.
    for (auto name = layout::stacking.rbegin(); name != layout::stacking.rend(); ++name) {
        HWND control = nullptr;
        if (*name == layout::banner_name) {
            control = banner();
        } else if (*name == layout::usage_box_name) {
            control = usage_box_;
        } else {
            for (std::size_t i = 0; i < layout::chart_cells.size(); ++i) {
                if (layout::chart_cells[i].name == *name)
                    control = label(i + 1);
            }
        }
        SetWindowPos(control, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }

    for (const auto& label : labels_)
        ShowWindow(label->window(), SW_SHOWNA);
    ShowWindow(usage_box_, SW_SHOWNA);
    return true;
}

void MainWindowWin32::make_fonts(UINT dpi)
{
    static const std::wstring banner_face =
        installed_face({layout::banner_face, layout::banner_face_english});
    static const std::wstring usage_face = installed_face({layout::usage_face, layout::usage_face_english});
    banner_font_ = make_font(scaled(layout::banner_em_height, dpi), layout::banner_weight, banner_face);
    usage_font_ = make_font(scaled(layout::usage_em_height, dpi), layout::usage_weight, usage_face);

    // The stock font is made for the system's dots per inch: on a monitor
    // with others, a copy of it at the window's.
    LOGFONTW gui{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(gui), &gui);
    const UINT stock_dpi = system_dpi();
    if (stock_dpi != dpi) {
        gui.lfHeight = MulDiv(gui.lfHeight, static_cast<int>(dpi), static_cast<int>(stock_dpi));
        chart_font_ = GdiObject(CreateFontIndirectW(&gui));
    } else {
        chart_font_.reset();
    }
}

void MainWindowWin32::lay_out(UINT dpi)
{
    place(banner(), layout::banner_box, stored_control_left(Control::AS), dpi);
    for (std::size_t i = 0; i < layout::chart_cells.size(); ++i)
        place(label(i + 1), layout::chart_cells[i].box, layout::chart_cells[i].box.left, dpi);
    place(usage_box_, layout::usage_box, layout::usage_box.left, dpi);
}

void MainWindowWin32::show()
{
    if (window_ == nullptr)
        return;
    ShowWindow(window_, SW_SHOWNORMAL);
    SetForegroundWindow(window_);
    UpdateWindow(window_);
}

bool MainWindowWin32::handle_own_key(const MSG& message)
{
    if (window_ == nullptr || message.message != WM_KEYDOWN)
        return false;
    if (message.hwnd != window_ && !IsChild(window_, message.hwnd))
        return false;
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    const bool alt = GetKeyState(VK_MENU) < 0;
    if (message.wParam == VK_ESCAPE && !shift && !ctrl && !alt) {
        // Even from the usage box: it does not want Esc for itself.
        SendMessageW(window_, WM_CLOSE, 0, 0);
        return true;
    }
    if (message.wParam == VK_TAB && !ctrl && !alt) {
        // The usage box is the only control that takes the focus.
        SetFocus(usage_box_);
        return true;
    }
    return false;
}

LRESULT CALLBACK MainWindowWin32::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        auto* self = static_cast<MainWindowWin32*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<MainWindowWin32*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr)
        return DefWindowProcW(window, message, wparam, lparam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->window_ = nullptr;
        self->usage_box_ = nullptr;
        for (auto& label : self->labels_) {
            if (label)
                label->forget_window();
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }
    return self->handle(message, wparam, lparam);
}

LRESULT MainWindowWin32::handle(UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_ACTIVATE:
        if (LOWORD(wparam) != WA_INACTIVE && usage_box_ != nullptr) {
            SetFocus(usage_box_);
            return 0;
        }
        break;
    case WM_SETFOCUS:
        if (usage_box_ != nullptr)
            SetFocus(usage_box_);
        return 0;
    case WM_CTLCOLOREDIT:
        if (reinterpret_cast<HWND>(lparam) == usage_box_) {
            HDC dc = reinterpret_cast<HDC>(wparam);
            SetTextColor(dc, RGB(0, 0, 0));
            SetBkColor(dc, RGB(255, 255, 255));
            return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
        }
        break;
    case WM_DPICHANGED: {
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        const UINT dpi = HIWORD(wparam);
        make_fonts(dpi);
        SendMessageW(usage_box_, WM_SETFONT, reinterpret_cast<WPARAM>(usage_font_.get()), FALSE);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        lay_out(dpi);
        // The window clips its children: they are repainted on their own,
        // also those whose size stayed.
        RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        return 0;
    }
    case WM_ENDSESSION:
        // The session ends and the process with it: the close path first, so
        // that the samples leave the desktop.
        if (wparam != FALSE && window_ != nullptr) {
            if (session_ending_)
                session_ending_();
            DestroyWindow(window_);
        }
        return 0;
    case WM_DESTROY:
        if (will_be_destroyed_)
            will_be_destroyed_();
        detach_controls();
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace keyharp
