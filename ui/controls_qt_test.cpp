#include "ui/controls.h"

#include "ui/main_window_qt.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace keyharp {
namespace {

using namespace std::chrono_literals;

// Records on which thread the banner label is moved, shown or hidden.
class ThreadSpy : public QObject {
public:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        const auto type = event->type();
        if (type == QEvent::Move || type == QEvent::Hide || type == QEvent::Show)
            if (QThread::currentThread() != thread())
                foreign_thread_touched = true;
        return false;
    }

    std::atomic<bool> foreign_thread_touched = false;
};

// Runs `work` on another thread. Waiting for it gives up after a generous
// while, so a caller that never returns fails the test instead of hanging it.
class OtherThread {
public:
    template <typename Work>
    explicit OtherThread(Work work)
        : thread_([this, work, done = std::move(promise_)]() mutable {
              work();
              done.set_value();
          })
    {
    }

    OtherThread(const OtherThread&) = delete;
    OtherThread& operator=(const OtherThread&) = delete;

    ~OtherThread()
    {
        if (finished())
            thread_.join();
        else
            thread_.detach();
    }

    bool finished() const { return returned_.wait_for(0s) == std::future_status::ready; }

    // Keeps the main thread's events flowing until `work` has returned.
    bool finish_while_handling_events()
    {
        const auto give_up = std::chrono::steady_clock::now() + 20s;
        while (!finished() && std::chrono::steady_clock::now() < give_up)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return finished();
    }

    // Handles no events at all, as after the event loop has ended.
    bool finish_without_events() const { return returned_.wait_for(20s) == std::future_status::ready; }

private:
    std::promise<void> promise_;
    std::future<void> returned_ = promise_.get_future();
    std::thread thread_;
};

QWidget* banner_of(const MainWindowQt& window)
{
    return window.findChild<QWidget*>(QStringLiteral("AS"));
}

TEST(Controls, ChangesFromAnotherThreadAreMadeByTheMainThread)
{
    const auto owned = MainWindowQt::create();
    ASSERT_NE(owned, nullptr);
    MainWindowQt& window = *owned;
    QWidget* banner = banner_of(window);
    ASSERT_NE(banner, nullptr);
    ThreadSpy spy;
    banner->installEventFilter(&spy);

    OtherThread mover([] { set_control_left(Control::AS, 8); });
    ASSERT_TRUE(mover.finish_while_handling_events());
    // The call returned only once the move was made.
    EXPECT_EQ(banner->geometry(), QRect(8, 8, 568, 184));
    EXPECT_TRUE(banner->isVisibleTo(&window));

    OtherThread hider([] { set_control_visible(Control::AS, false); });
    ASSERT_TRUE(hider.finish_while_handling_events());
    EXPECT_FALSE(banner->isVisibleTo(&window));
    EXPECT_EQ(banner->geometry(), QRect(8, 8, 568, 184));

    EXPECT_FALSE(spy.foreign_thread_touched);
}

TEST(Controls, ChangesOnTheMainThreadAreMadeAtOnce)
{
    const auto owned = MainWindowQt::create();
    ASSERT_NE(owned, nullptr);
    MainWindowQt& window = *owned;
    QWidget* banner = banner_of(window);
    ASSERT_NE(banner, nullptr);

    set_control_left(Control::AS, 8);
    EXPECT_EQ(banner->x(), 8);
    set_control_visible(Control::AS, false);
    EXPECT_FALSE(banner->isVisibleTo(&window));
    set_control_visible(Control::AS, true);
    EXPECT_TRUE(banner->isVisibleTo(&window));
}

TEST(Controls, AfterTheWindowIsGoneChangesReturnWithoutTheMainThread)
{
    ASSERT_NE(MainWindowQt::create(), nullptr);
    OtherThread changer([] {
        set_control_left(Control::AS, 8);
        set_control_visible(Control::AS, false);
    });
    EXPECT_TRUE(changer.finish_without_events());
}

TEST(Controls, ACallerWaitingForTheMainThreadIsReleasedWhenTheWindowGoes)
{
    // The window goes away without the main thread handling any event; the
    // short pause lets the caller get into its wait in most rounds, and
    // either order must end well.
    for (int round = 0; round < 10; ++round) {
        auto window = MainWindowQt::create();
        ASSERT_NE(window, nullptr);
        OtherThread changer([] { set_control_left(Control::AS, 8); });
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 3));
        window.reset();
        ASSERT_TRUE(changer.finish_without_events()) << "round " << round;
    }
}

TEST(Controls, ACallerWaitingForTheMainThreadIsReleasedWhenTheEventLoopEnds)
{
    // Connected before the window connects its own handler, so the change is
    // asked for after the loop has ended and before the window lets go.
    std::unique_ptr<OtherThread> changer;
    QObject context;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &context, [&changer] {
        changer = std::make_unique<OtherThread>([] { set_control_left(Control::AS, 8); });
        std::this_thread::sleep_for(50ms);
    });
    const auto owned = MainWindowQt::create();
    ASSERT_NE(owned, nullptr);
    MainWindowQt& window = *owned;
    QWidget* banner = banner_of(window);
    ASSERT_NE(banner, nullptr);

    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();

    ASSERT_NE(changer, nullptr);
    EXPECT_TRUE(changer->finish_without_events());
    EXPECT_EQ(banner->x(), 888) << "changed after the event loop had ended";
}

}  // namespace
}  // namespace keyharp
