// The Windows main window in this process: its frame, controls, fonts, keys
// and the banner's changes from another thread. Needs a display (under wine,
// an X server).
#include "ui/main_window_win32.h"

#include "i18n/texts.h"
#include "ui/control_registry_win32.h"
#include "ui/controls.h"
#include "ui/window_layout.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace keyharp {
namespace {

using namespace std::chrono_literals;

// Whether a pump below took a quit message off the queue.
bool g_quit_seen = false;

// Dispatches this thread's messages, through the window's own keys as the
// program's loop does, until done() holds or the limit passes.
template <typename Done>
bool pump_until(MainWindowWin32* window, Done done, std::chrono::milliseconds limit = 10s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The limit and done() are looked at only between rounds, once the inner loop has emptied
        // the queue. A message that a handler posts is therefore dispatched in the same round,
        // before done() is asked again.
        if (std::chrono::steady_clock::now() > end)
            return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // Taking WM_QUIT off the queue uses it up, so it is noted for quit_posted(). The loop
            // goes on, because the caller still has results to look at.
            if (message.message == WM_QUIT) {
                g_quit_seen = true;
                continue;
            }
            if (window != nullptr && window->handle_own_key(message))
                continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // With no handles this waits for the queue alone, at most 5 ms. The short wait matters
        // when done() depends on something that sends no message, such as the flag set by the
        // thread in from_another_thread().
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return true;
}

RECT place_in_parent(HWND control)
{
    RECT place{};
    GetWindowRect(control, &place);
    // The rectangle is passed as two points, which go from screen coordinates to the parent's
    // client coordinates, the ones the layout's places are given in.
    MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
    return place;
}

std::wstring text_of(HWND window)
{
    // One more for the closing null that GetWindowTextW writes: for "Keyharp" the length is 7 and
    // the buffer 8, and the copied count of 7 then cuts the null off again.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

LOGFONTW font_of(HWND control)
{
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof(font), &font);
    return font;
}

// Sets Shift in this thread's key table, which GetKeyState reads; a posted key message carries no
// Shift state itself. The high bit, 0x80, means down. Ctrl and Alt keep the state they had. The
// table outlives a test, so TearDown releases Shift.
void hold_modifiers(bool shift)
{
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(keys);
}

// Starts each test with a new, hidden window and counts the runs of its destroy handler. The tests
// run on the thread that created the window, so SendMessageW calls the window procedure at once,
// while posted messages wait for pump_until().
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_quit_seen = false;
        // The window's original texts, whatever the languages of the run.
        i18n::use_language("zh");
        window_ = MainWindowWin32::create(GetModuleHandleW(nullptr));
        ASSERT_TRUE(window_) << "no window (is there a display?)";
        window_->set_will_be_destroyed_handler([this] {
            destroyed_with_controls_ = IsWindow(window_->usage_box()) && IsWindow(window_->banner());
            ++destroyed_;
        });
        ASSERT_EQ(GetDpiForWindow(window_->window()), 96U) << "the places below are for 96 dots per inch";
    }

    void TearDown() override
    {
        window_.reset();
        hold_modifiers(false);
        // The quit message of a destroyed window must not reach the next test.
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    bool quit_posted()
    {
        MSG message;
        // Either a pump has already taken the quit message or it is still waiting. PM_NOREMOVE
        // leaves it in place, so asking again gives the same answer.
        return g_quit_seen || PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != 0;
    }

    std::unique_ptr<MainWindowWin32> window_;
    int destroyed_ = 0;
    bool destroyed_with_controls_ = false;
};

TEST_F(MainWindowTest, FixedCentredFrameWithCloseOnlyAndItsOwnTaskbarButton)
{
    HWND window = window_->window();
    RECT outer{};
    GetWindowRect(window, &outer);
    EXPECT_EQ(outer.right - outer.left, 579);
    EXPECT_EQ(outer.bottom - outer.top, 219);
    EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - 579) / 2);
    EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - 219) / 2);
    EXPECT_EQ(text_of(window), L"Keyharp");
    EXPECT_FALSE(IsWindowVisible(window)) << "shown before the created handler ran";

    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so it is compared as a whole; a test for
    // non-zero would also pass for a bare border.
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
    EXPECT_NE(style & WS_SYSMENU, 0);
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CHILD), 0);
    const LONG_PTR extended = GetWindowLongPtrW(window, GWL_EXSTYLE);
    EXPECT_NE(extended & WS_EX_APPWINDOW, 0);
    EXPECT_EQ(extended & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW), 0);
    EXPECT_EQ(GetWindow(window, GW_OWNER), nullptr);
    EXPECT_NE(GetClassLongPtrW(window, GCLP_HICON), 0U) << "no application icon";
    EXPECT_NE(GetClassLongPtrW(window, GCLP_HICONSM), 0U);

    // FALSE hands out the window's current copy of the menu; TRUE would reset it and bring removed
    // commands back.
    HMENU menu = GetSystemMenu(window, FALSE);
    ASSERT_NE(menu, nullptr);
    // GetMenuState answers 0xFFFFFFFF for a command that is not in the menu; one that is merely
    // greyed still counts as there.
    EXPECT_NE(GetMenuState(menu, SC_MOVE, MF_BYCOMMAND), 0xFFFFFFFFU);
    EXPECT_NE(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), 0xFFFFFFFFU);
    for (const UINT gone : {SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE})
        EXPECT_EQ(GetMenuState(menu, gone, MF_BYCOMMAND), 0xFFFFFFFFU) << "system menu command " << gone;
}

TEST_F(MainWindowTest, ChartLabelsSitInTheirCellsWithTheirTexts)
{
    for (std::size_t i = 0; i < layout::chart_cells.size(); ++i) {
        const layout::ChartCell& cell = layout::chart_cells[i];
        HWND label = window_->label(i + 1);
        SCOPED_TRACE(i);
        const RECT place = place_in_parent(label);
        EXPECT_EQ(place.left, cell.box.left);
        EXPECT_EQ(place.top, cell.box.top);
        EXPECT_EQ(place.right - place.left, 64);
        EXPECT_EQ(place.bottom - place.top, 24);
        EXPECT_TRUE(IsWindowVisible(label) || !IsWindowVisible(window_->window()));
        // IsWindowVisible also asks the parents, and the window is still hidden here. The style
        // bit is the label's own state.
        EXPECT_NE(GetWindowLongPtrW(label, GWL_STYLE) & WS_VISIBLE, 0);
        EXPECT_NE(font_of(label).lfHeight, 0);
    }
    // The UTF-8 texts arrive as the right UTF-16.
    EXPECT_EQ(text_of(window_->label(12)), L"C \u4e2d\u97f3");
    EXPECT_EQ(text_of(window_->label(16)), L"G \u8d85\u91cd");
    LOGFONTW stock{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(stock), &stock);
    EXPECT_EQ(font_of(window_->label(1)).lfHeight, stock.lfHeight);
    EXPECT_STREQ(font_of(window_->label(1)).lfFaceName, stock.lfFaceName);
}

// What UI Automation's proxies (and so Narrator) read: each label is a static
// control whose window text is what it paints, in the user's language, and
// only the usage box takes the focus.
TEST_F(MainWindowTest, LabelsAreStaticTextsNamedByTheirWords)
{
    window_.reset();
    // The language has to be set before create(), which is when the window takes its texts.
    // Switching back right after it shows that the German texts stay with the window. This second
    // window has no destroy handler, since SetUp gave one only to the first.
    i18n::use_language("de");
    window_ = MainWindowWin32::create(GetModuleHandleW(nullptr));
    i18n::use_language("zh");
    ASSERT_TRUE(window_);
    for (std::size_t i = 0; i < MainWindowWin32::label_count; ++i) {
        HWND label = window_->label(i);
        SCOPED_TRACE(i);
        wchar_t kind[32] = {};
        RealGetWindowClassW(label, kind, 32);
        EXPECT_STREQ(kind, L"Static");
        EXPECT_FALSE(text_of(label).empty());
        EXPECT_EQ(GetWindowLongPtrW(label, GWL_STYLE) & WS_TABSTOP, 0);
    }
    EXPECT_EQ(text_of(window_->label(1)), L"Keyharp");
    EXPECT_EQ(text_of(window_->label(10)), L"A (1)");
    EXPECT_EQ(text_of(window_->label(11)), L"H (2)");
    // Searching backwards from position 0 can match only there, so this is a starts-with test:
    // just the title line is compared.
    EXPECT_EQ(text_of(window_->usage_box()).rfind(L"Keyharp: so wird gespielt\r\n", 0), 0U);
}

TEST_F(MainWindowTest, BannerIsParkedOutsideAboveEveryControl)
{
    HWND banner = window_->banner();
    const RECT place = place_in_parent(banner);
    // The window is 579 wide, so a left edge of 888 lies beyond it: the banner has WS_VISIBLE set
    // and yet is not seen until its left is changed, as to 8 in a later test.
    EXPECT_EQ(place.left, 888);
    EXPECT_EQ(place.top, 8);
    EXPECT_EQ(place.right - place.left, 568);
    EXPECT_EQ(place.bottom - place.top, 184);
    EXPECT_NE(GetWindowLongPtrW(banner, GWL_STYLE) & WS_VISIBLE, 0);
    EXPECT_EQ(text_of(banner), L"Keyharp");
    // GW_CHILD gives the child at the top of the Z order. From there the banner covers the chart
    // and the usage box once it is moved in.
    EXPECT_EQ(GetWindow(window_->window(), GW_CHILD), banner) << "the banner is not the topmost control";

    const LOGFONTW font = font_of(banner);
    EXPECT_EQ(font.lfHeight, -29);
    EXPECT_EQ(font.lfWeight, 290);
    EXPECT_EQ(font.lfQuality, PROOF_QUALITY);
    EXPECT_EQ(font.lfCharSet, DEFAULT_CHARSET);
    EXPECT_FALSE(font.lfItalic || font.lfUnderline || font.lfStrikeOut);
}

TEST_F(MainWindowTest, UsageBoxHoldsTheUsageTextWithCaretAtTheStart)
{
    HWND box = window_->usage_box();
    const RECT place = place_in_parent(box);
    EXPECT_EQ(place.left, 64);
    EXPECT_EQ(place.top, 24);
    EXPECT_EQ(place.right - place.left, 512);
    EXPECT_EQ(place.bottom - place.top, 168);
    EXPECT_EQ(text_of(box),
              L"Keyharp \u4f7f\u7528\u8bf4\u660e\r\n"
              L"\u3010\u97f3\u8c03\u952e\u3011\u952e\u76d8\u5de6\u4e0a\u65b9\u6570\u5b57 1-7 "
              L"\u5206\u522b\u8868\u793a7\u4e2a\u4e0d\u540c\u7684\u97f3\u8c03\uff0c\u4ece\u5de6\u5230"
              L"\u53f3\u4f9d\u6b21\u52a0\u91cd\uff0c1\u6700\u8f7b\uff0c7\u6700\u91cd\r\n"
              L"\u3010\u97f3\u9636\u952e\u3011\u5c0f\u952e\u76d8\u6570\u5b57 1-7\u5206\u522b\u8868"
              L"\u793a\u6bcf\u4e2a\u97f3\u8c03\u4e0a\u7684\u97f3\u9636\uff0c7\u6700\u6e05\u8106\uff0c"
              L"1\u6700\u54cd\u4eae\r\n"
              L"\r\n"
              L"\u5148\u9009\u62e9\u97f3\u8c03\u952e\uff0c\u8c03\u597d\u97f3\u8c03\u540e\uff0c\u6309"
              L"\u97f3\u9636\u952e\u53d1\u58f0\u3002\uff08\u97f3\u8c03\u952e\u65e0\u58f0\uff09");

    // Both start at 1, so a message that wrote nothing would fail the checks. Two zeros mean no
    // selection and the caret before the first character.
    DWORD start = 1, end = 1;
    SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0U);
    EXPECT_EQ(end, 0U);

    const LONG_PTR style = GetWindowLongPtrW(box, GWL_STYLE);
    EXPECT_NE(style & ES_MULTILINE, 0);
    EXPECT_NE(style & WS_VSCROLL, 0);
    // Word wrap is the absence of horizontal scrolling.
    EXPECT_EQ(style & (WS_HSCROLL | ES_AUTOHSCROLL | ES_READONLY | WS_BORDER | ES_NOHIDESEL | ES_UPPERCASE |
                       ES_LOWERCASE | ES_CENTER | ES_RIGHT),
              0);
    EXPECT_EQ(GetWindowLongPtrW(box, GWL_EXSTYLE) & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE), 0);
    // The limit is a 32-bit count: no limit reads as 0xFFFFFFFF, which a
    // 32-bit LRESULT holds as -1.
    EXPECT_GT(static_cast<DWORD>(SendMessageW(box, EM_GETLIMITTEXT, 0, 0)), 0x10000U) << "the box has a length limit";

    const LOGFONTW font = font_of(box);
    EXPECT_EQ(font.lfHeight, -14);
    EXPECT_EQ(font.lfWeight, 400);
    EXPECT_EQ(font.lfQuality, PROOF_QUALITY);
    EXPECT_FALSE(font.lfItalic || font.lfUnderline || font.lfStrikeOut);

    HDC dc = GetDC(box);
    // An edit control sends this message to its parent before it draws. Here the test sends it and
    // reads what the handler left: the colours in the device context and the background brush as
    // the result.
    const auto brush = SendMessageW(window_->window(), WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                                    reinterpret_cast<LPARAM>(box));
    EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
    EXPECT_EQ(GetBkColor(dc), RGB(255, 255, 255));
    EXPECT_EQ(reinterpret_cast<HGDIOBJ>(brush), GetStockObject(WHITE_BRUSH));
    ReleaseDC(box, dc);
}

TEST_F(MainWindowTest, ActivationFocusesTheUsageBoxAndTabKeepsItThere)
{
    window_->show();
    ASSERT_TRUE(pump_until(window_.get(), [&] { return GetFocus() == window_->usage_box(); }))
        << "the usage box did not get the focus";
    const std::wstring before = text_of(window_->usage_box());
    for (const bool shift : {false, true}) {
        hold_modifiers(shift);
        PostMessageW(window_->usage_box(), WM_KEYDOWN, VK_TAB, 1);
        PostMessageW(window_->usage_box(), WM_KEYUP, VK_TAB, 0xC0000001);
        // Done once no key message for the box is left. The range takes in WM_CHAR, which
        // TranslateMessage would post for a Tab that handle_own_key() let through, so such a
        // character would be in the text before the check.
        ASSERT_TRUE(pump_until(window_.get(), [&] {
            MSG m;
            return !PeekMessageW(&m, window_->usage_box(), WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE);
        }));
        EXPECT_EQ(GetFocus(), window_->usage_box()) << "shift " << shift;
        EXPECT_EQ(text_of(window_->usage_box()), before) << "Tab went into the text";
    }
    EXPECT_EQ(destroyed_, 0);
}

// One run of the Esc test: the name ends up in the test's name, shift is the key state to hold,
// and closes is the expected outcome.
struct EscapeCase {
    const char* name;
    bool shift;
    bool closes;
};

class EscapeTest : public MainWindowTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(EscapeTest, EscInTheUsageBoxClosesUnlessShiftIsHeld)
{
    hold_modifiers(GetParam().shift);
    PostMessageW(window_->usage_box(), WM_KEYDOWN, VK_ESCAPE, 1);
    ASSERT_TRUE(pump_until(window_.get(), [&] {
        MSG m;
        // The window is asked first, because after a close there is no box left whose messages
        // could be looked for.
        return window_->window() == nullptr ||
               !PeekMessageW(&m, window_->usage_box(), WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE);
    }));
    if (GetParam().closes) {
        EXPECT_EQ(window_->window(), nullptr);
        EXPECT_EQ(destroyed_, 1);
        EXPECT_TRUE(destroyed_with_controls_) << "the controls were gone before the handler ran";
        EXPECT_TRUE(quit_posted());
    } else {
        EXPECT_NE(window_->window(), nullptr);
        EXPECT_EQ(destroyed_, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, EscapeTest,
                         ::testing::Values(EscapeCase{"Plain", false, true}, EscapeCase{"WithShift", true, false}),
                         [](const auto& p) { return std::string(p.param.name); });

// The close path knows that the session ends before it runs (its removal
// then keeps to the time Windows gives); a log-off that was called off is
// no close at all.
TEST_F(MainWindowTest, LogOffTakesTheClosePath)
{
    int ending = 0;
    // Starts at -1, so that a handler that never ran cannot pass for one that ran before the
    // destroy handler, which gives 0.
    int destroyed_when_told = -1;
    window_->set_session_ending_handler([&] {
        ++ending;
        destroyed_when_told = destroyed_;
    });
    SendMessageW(window_->window(), WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
    EXPECT_NE(window_->window(), nullptr);
    EXPECT_EQ(ending, 0);

    // Sent on the window's own thread, this runs the window procedure directly: everything has
    // happened when the call returns, without a pump.
    SendMessageW(window_->window(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    EXPECT_EQ(window_->window(), nullptr);
    EXPECT_EQ(destroyed_, 1);
    EXPECT_EQ(ending, 1);
    EXPECT_EQ(destroyed_when_told, 0) << "told only after the close path ran";
    EXPECT_TRUE(quit_posted());
}

// Runs fn on a thread of its own while this thread handles messages.
template <typename Fn>
bool from_another_thread(MainWindowWin32* window, Fn fn)
{
    std::atomic<bool> done{false};
    std::thread other([&] {
        fn();
        done = true;
    });
    // Pumping comes before join(): a change reaches the banner as a message that this thread has
    // to handle, so joining first could leave both threads waiting for each other.
    const bool finished = pump_until(window, [&] { return done.load(); });
    // Joined even when the limit has passed, because the thread uses fn and done of this call by
    // reference.
    other.join();
    return finished;
}

TEST_F(MainWindowTest, BannerChangesFromAnotherThreadAreMadeOnTheWindowAndStoredAfterIt)
{
    window_->show();
    HWND banner = window_->banner();
    ASSERT_TRUE(from_another_thread(window_.get(), [] { set_control_left(Control::AS, 8); }));
    EXPECT_EQ(place_in_parent(banner).left, 8);
    EXPECT_EQ(place_in_parent(banner).top, 8);
    EXPECT_TRUE(IsWindowVisible(banner));

    ASSERT_TRUE(from_another_thread(window_.get(), [] { set_control_visible(Control::AS, false); }));
    EXPECT_FALSE(IsWindowVisible(banner));

    SendMessageW(window_->window(), WM_CLOSE, 0, 0);
    ASSERT_EQ(window_->window(), nullptr);
    // Nobody handles messages now: a change must not wait for anyone.
    std::atomic<bool> done{false};
    std::thread late([&] {
        set_control_left(Control::AS, 300);
        set_control_visible(Control::AS, true);
        done = true;
    });
    // Joined without pumping: if a change still waited for the window's thread, the test would
    // hang here.
    late.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(stored_control_left(Control::AS), 300);
    EXPECT_TRUE(stored_control_visible(Control::AS));
}

TEST_F(MainWindowTest, NewDotsPerInchScaleTheControlsAndFonts)
{
    // Stored before the dots per inch change, so the banner's new place has to come from the
    // stored left: 8 * 144 / 96 = 12.
    set_control_left(Control::AS, 8);
    RECT outer{};
    GetWindowRect(window_->window(), &outer);
    // The outer size for 144 dots per inch: 579 and 219 times 1.5 are 868.5 and 328.5, here with
    // the halves dropped.
    RECT suggested{outer.left, outer.top, outer.left + 868, outer.top + 328};
    // The message is sent by hand and the screen keeps its real dots per inch, so 144 reaches the
    // window only through wparam. The lparam points to the suggested outer rectangle.
    SendMessageW(window_->window(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));

    RECT now{};
    GetWindowRect(window_->window(), &now);
    EXPECT_EQ(now.right - now.left, 868);
    const RECT cell = place_in_parent(window_->label(12));  // 标签4, 0,72 64x24
    // The cell's top of 72 and its size of 64 by 24, each times 1.5.
    EXPECT_EQ(cell.top, 108);
    EXPECT_EQ(cell.right - cell.left, 96);
    EXPECT_EQ(cell.bottom - cell.top, 36);
    EXPECT_EQ(place_in_parent(window_->banner()).left, 12) << "the banner's stored place was not kept";
    EXPECT_EQ(place_in_parent(window_->usage_box()).left, 96);
    // -14 times 1.5 is exactly -21. For the banner below, -29 gives -43.5 and -44 is expected: the
    // half is rounded away from zero.
    EXPECT_EQ(font_of(window_->usage_box()).lfHeight, -21);
    EXPECT_EQ(font_of(window_->banner()).lfHeight, -44);
}

// A label's text is centred in it: after a DPI change each one must be drawn
// anew as a whole, whether it grew, shrank or kept its size.
TEST_F(MainWindowTest, NewDotsPerInchRepaintEveryLabelWhole)
{
    RECT outer{};
    GetWindowRect(window_->window(), &outer);
    const LONG width = outer.right - outer.left;
    const LONG height = outer.bottom - outer.top;
    // The labels grow with the first change, keep their size in the second and shrink back in the
    // third.
    const struct {
        UINT dpi;
        LONG width, height;
    } changes[] = {{144, 868, 328}, {144, 868, 328}, {96, width, height}};
    // Hidden windows collect no repaints.
    ShowWindow(window_->window(), SW_SHOWNOACTIVATE);
    // The loop below passes over hidden labels, so without this check the test could succeed with
    // nothing compared.
    ASSERT_TRUE(IsWindowVisible(window_->label(1)));
    for (const auto& change : changes) {
        // Everything painted: what is invalid below, the change made so.
        RedrawWindow(window_->window(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        RECT suggested{outer.left, outer.top, outer.left + change.width, outer.top + change.height};
        SendMessageW(window_->window(), WM_DPICHANGED, MAKEWPARAM(change.dpi, change.dpi),
                     reinterpret_cast<LPARAM>(&suggested));
        for (std::size_t i = 0; i < MainWindowWin32::label_count; ++i) {
            HWND label = window_->label(i);
            if (!IsWindowVisible(label))
                continue;
            // Its part inside the window's client area, where it can be seen.
            RECT client{};
            GetClientRect(label, &client);
            RECT parent{};
            GetClientRect(window_->window(), &parent);
            // GetUpdateRgn answers in the label's own client coordinates, so the window's client
            // area is brought into the same ones before the two are intersected.
            MapWindowPoints(window_->window(), label, reinterpret_cast<POINT*>(&parent), 2);
            RECT seen{};
            // For the parked banner the intersection is empty, and two empty regions compare as
            // equal.
            IntersectRect(&seen, &client, &parent);
            HRGN whole = CreateRectRgnIndirect(&seen);
            // GetUpdateRgn fills a region that must already exist. The FALSE passed to it leaves
            // the background unerased, so that asking does not draw anything.
            HRGN invalid = CreateRectRgn(0, 0, 0, 0);
            GetUpdateRgn(label, invalid, FALSE);
            // A label made invalid only in the strip it grew by would have a smaller region than
            // its whole visible part and fail here.
            EXPECT_TRUE(EqualRgn(whole, invalid)) << "label " << i << " at " << change.dpi << " dpi";
            DeleteObject(invalid);
            DeleteObject(whole);
        }
    }
}

}  // namespace
}  // namespace keyharp
