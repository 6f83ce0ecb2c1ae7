#include "hotkeys/qt_poll_timer.h"

#include <QTimer>

namespace keyharp {

QtPollTimer::QtPollTimer() = default;

QtPollTimer::~QtPollTimer() = default;

void QtPollTimer::start(int period_ms, std::function<void()> tick)
{
    if (timer_)
        return;
    tick_ = std::move(tick);
    timer_ = std::make_unique<QTimer>();
    // A coarse timer may drift by 5 %, which would stretch the 10 ms period
    // that decides how short a press can be and still be seen.
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] {
        if (tick_)
            tick_();
    });
    timer_->start(period_ms > 0 ? period_ms : kDefaultPollPeriodMs);
}

}  // namespace keyharp
