#include "app/app_frame_win32.h"

#include "app/app_frame.h"
#include "app/notify_win32.h"
#include "app/pending_messages_win32.h"
#include "app/trouble_lines.h"
#include "base/utf16_win32.h"
#include "hotkeys/hotkey_table.h"
#include "hotkeys/keyboard_win32.h"
#include "hotkeys/poll_timer_win32.h"
#include "soundbank/files/step_limit_win32.h"
#include "ui/main_window_win32.h"

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

namespace keyharp {
namespace {

// How long the removal at close may wait for files other programs hold open,
// all files together, and when it stops: a close stays short, and at log-off
// it ends well inside the five seconds Windows gives before it ends the
// program. What is left then goes at the next start and close.
constexpr DWORD kCloseWaitMs = 2000;
constexpr DWORD kCloseStopMs = 10000;
constexpr DWORD kLogOffWaitMs = 1000;
constexpr DWORD kLogOffStopMs = 3000;

// The step run_later() was given, run once by a thread timer on the main
// thread's loop; a thread timer's procedure gets no data of its own.
void (*g_later)() = nullptr;

void CALLBACK run_once(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    if (auto* step = std::exchange(g_later, nullptr))
        step();
}

class Win32FramePlatform final : public FramePlatform {
public:
    // Told at the first note or while the samples unpack: a window program
    // shows no stderr, so a message box says it.
    Win32FramePlatform() { set_notice_shower(notify_win32, i18n::Text::notify_no_sound_body_windows); }

    void enter_folder(const std::string& folder) override
    {
        if (const auto wide = to_utf16(folder); wide && !wide->empty())
            SetCurrentDirectoryW(wide->c_str());
    }

    std::unique_ptr<KeyboardReader> create_keyboard() override
    {
        return std::make_unique<KeyboardReaderWin32>();
    }

    std::unique_ptr<PollTimer> create_poll_timer() override { return std::make_unique<PollTimerWin32>(); }

    PendingMessagesStep pending_messages_step() const override { return process_pending_messages_win32; }

    // The end of the session reaches the window itself (WM_ENDSESSION), which
    // closes by the ordinary path; there are no signals to watch.
    void watch_close_signals(std::function<void()> /*on_close*/) override {}
    void stop_watching_close_signals() override {}

    bool create_window(std::function<void()> will_be_destroyed) override
    {
        window_ = MainWindowWin32::create(GetModuleHandleW(nullptr));
        if (!window_)
            return false;
        window_->set_session_ending_handler([this] { session_ending_ = true; });
        window_->set_will_be_destroyed_handler([this, remove = std::move(will_be_destroyed)] {
            const FileStepLimit limit(session_ending_ ? kLogOffWaitMs : kCloseWaitMs,
                                      session_ending_ ? kLogOffStopMs : kCloseStopMs);
            remove();
        });
        return true;
    }

    void show_window() override
    {
        if (window_)
            window_->show();
    }

    void run_later(std::chrono::milliseconds delay, void (*step)()) override
    {
        if (!window_ || window_->window() == nullptr)
            return;
        g_later = step;
        if (SetTimer(nullptr, 0, static_cast<UINT>(delay.count()), run_once) == 0)
            g_later = nullptr;
    }

    void close_window() override
    {
        if (window_ && window_->window() != nullptr)
            PostMessageW(window_->window(), WM_CLOSE, 0, 0);
    }

    void run_loop() override
    {
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (window_ && window_->handle_own_key(message))
                continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    void destroy_window() override { window_.reset(); }

private:
    std::unique_ptr<MainWindowWin32> window_;
    bool session_ending_ = false;
};

}  // namespace

int run_keyharp()
{
    Win32FramePlatform platform;
    return run_frame(platform);
}

}  // namespace keyharp
