#include "app/pending_messages_qt.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace keyharp {
namespace {

using namespace std::chrono_literals;

const QEvent::Type kPoke = static_cast<QEvent::Type>(QEvent::registerEventType());

// An object of the main thread that notes where each of its events is handled.
class MainThreadObject : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() != kPoke)
            return QObject::event(e);
        ++handled;
        if (QThread::currentThread() != thread())
            ++handled_elsewhere;
        return true;
    }
    std::atomic<int> handled = 0;
    std::atomic<int> handled_elsewhere = 0;
};

// Handler threads call the step, as piano keys do, many at once while the main
// thread's loop runs and events keep arriving for the main thread: each call
// returns, and every event is handled on the main thread, by its loop.
TEST(PendingMessagesOnHandlerThreads, ReturnAndLeaveTheMainThreadsEventsToIt)
{
    int argc = 1;
    char name[] = "pending_messages_qt_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    MainThreadObject target;

    constexpr int threads = 8;
    constexpr int calls = 50;
    std::atomic<int> returned = 0;
    std::vector<std::thread> handlers;
    for (int t = 0; t < threads; ++t) {
        handlers.emplace_back([&] {
            for (int i = 0; i < calls; ++i) {
                QCoreApplication::postEvent(&target, new QEvent(kPoke));
                process_pending_messages_qt();
                ++returned;
            }
        });
    }

    // The main loop runs until every call has returned and every event is
    // handled, or a generous limit passes.
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (returned == threads * calls && target.handled == threads * calls)
            app.quit();
    });
    check.start(5);
    QTimer::singleShot(30s, &app, &QCoreApplication::quit);
    app.exec();
    for (auto& handler : handlers)
        handler.join();

    EXPECT_EQ(returned, threads * calls);
    EXPECT_EQ(target.handled, threads * calls);
    EXPECT_EQ(target.handled_elsewhere, 0);
}

}  // namespace
}  // namespace keyharp
