#include "app/app_frame_qt.h"

#include "app/app_frame.h"
#include "app/close_signals_posix.h"
#include "app/close_signals_qt.h"
#include "app/notify_qt.h"
#include "app/null_keyboard.h"
#include "app/pending_messages_qt.h"
#include "app/trouble_lines.h"
#include "app/single_instance_posix.h"
#include "app/single_instance_qt.h"
#include "hotkeys/hotkey_table.h"
#include "hotkeys/keyboard_evdev.h"
#include "hotkeys/keyboard_x11.h"
#include "hotkeys/poll_timer_qt.h"
#include "ui/main_window_qt.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

namespace keyharp {
namespace {

class QtFramePlatform final : public FramePlatform {
public:
    QtFramePlatform(bool want_evdev, bool wayland_session, SingleInstance* instance)
        : want_evdev_(want_evdev), wayland_session_(wayland_session), instance_(instance)
    {
        // Told at the first note or while the samples unpack: a menu start
        // shows no stderr, so the desktop shows it too.
        set_notice_shower(notify_desktop);
    }

    void enter_folder(const std::string& folder) override
    {
        if (chdir(folder.c_str()) != 0) {
            // Stay where we are; nothing here depends on it.
        }
    }

    std::unique_ptr<KeyboardReader> create_keyboard() override
    {
        if (want_evdev_) {
            auto evdev = KeyboardReaderEvdev::create();
            if (evdev && evdev->keyboards() > 0)
                return evdev;
            notify_cannot_read_keyboards(wayland_session_);
        }
        std::unique_ptr<KeyboardReader> x11 = KeyboardReaderX11::create();
        if (x11)
            return x11;
        tell_no_keyboard();
        return std::make_unique<NullKeyboard>();
    }

    std::unique_ptr<PollTimer> create_poll_timer() override { return std::make_unique<PollTimerQt>(); }

    PendingMessagesStep pending_messages_step() const override { return process_pending_messages_qt; }

    void watch_close_signals(std::function<void()> on_close) override
    {
        close_signals_ = CloseSignals::create();
        if (close_signals_)
            close_signal_watch_ = keyharp::watch_close_signals(*close_signals_, std::move(on_close));
    }

    void stop_watching_close_signals() override { close_signal_watch_.reset(); }

    bool create_window(std::function<void()> will_be_destroyed) override
    {
        std::unique_ptr<MainWindowQt> window = MainWindowQt::create();
        if (!window)
            return false;
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->set_will_be_destroyed_handler([this, removal = std::move(will_be_destroyed)] {
            // A close that hangs from here on can be cut short by a close
            // signal.
            if (close_signals_)
                close_signals_->close_started();
            // A start from now on is not told its window came forward: it
            // waits for this run to end and then runs itself.
            show_request_watch_.reset();
            if (instance_)
                stop_show_requests(*instance_);
            // The removal runs on a thread of its own while this one waits
            // for it: a file call stuck on a stalled mount lets only a fatal
            // signal through, so a close signal could never reach its handler
            // on the stuck thread; this one, waiting, takes it, and a repeated
            // one ends the process.
            try {
                std::thread(removal).join();
            } catch (const std::system_error&) {
                removal();
            }
        });
        window_ = window.release();
        return true;
    }

    void show_window() override
    {
        if (!window_)
            return;
        window_->show();
        window_->activateWindow();
        if (instance_ && !show_request_watch_)
            show_request_watch_ = watch_show_requests(*instance_, [this] { bring_forward(); });
    }

    void run_later(std::chrono::milliseconds delay, void (*step)()) override
    {
        if (window_)
            QTimer::singleShot(delay, step);
    }

    void close_window() override
    {
        if (window_)
            window_->close();
    }

    void run_loop() override { QApplication::exec(); }

    // A close can end the loop before the window's deferred deletion ran.
    void destroy_window() override { delete window_.data(); }

private:
    // A later start asked for the window: it comes to the front as it is.
    void bring_forward()
    {
        if (!window_)
            return;
        if (window_->isMinimized())
            window_->showNormal();
        window_->raise();
        window_->activateWindow();
    }

    const bool want_evdev_;
    const bool wayland_session_;
    SingleInstance* const instance_;
    QPointer<MainWindowQt> window_;
    std::unique_ptr<CloseSignals> close_signals_;
    std::unique_ptr<QSocketNotifier> close_signal_watch_;
    std::unique_ptr<QSocketNotifier> show_request_watch_;
};

}  // namespace

int run_keyharp(bool want_evdev, bool wayland_session, SingleInstance* instance)
{
    QtFramePlatform platform(want_evdev, wayland_session, instance);
    return run_frame(platform);
}

}  // namespace keyharp
