#include "hotkeys/qt_poll_timer.h"

#include <QSocketNotifier>
#include <QTimer>

namespace keyharp {

QtPollTimer::QtPollTimer() = default;

QtPollTimer::~QtPollTimer() = default;

void QtPollTimer::start(int period_ms, std::function<void()> tick)
{
    if (timer_)
        return;
    tick_ = std::move(tick);
    period_ = std::chrono::milliseconds(period_ms > 0 ? period_ms : kDefaultPollPeriodMs);
    timer_ = std::make_unique<QTimer>();
    // A coarse timer may drift by 5 %, which would stretch the 10 ms period
    // that decides how short a press can be and still be seen.
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { on_timeout(); });
    last_tick_ = std::chrono::steady_clock::now();
    timer_->start(period_);
}

void QtPollTimer::on_timeout()
{
    last_tick_ = std::chrono::steady_clock::now();
    if (realigning_) {
        realigning_ = false;
        timer_->start(period_);
    }
    // Last: the tick may ask to skip, which stops the timer again.
    if (tick_)
        tick_();
}

bool QtPollTimer::skip_ticks_until_readable(int fd)
{
    if (!timer_ || fd < 0)
        return false;
    timer_->stop();
    realigning_ = false;
    if (!notifier_ || notifier_->socket() != fd) {
        notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { on_readable(); });
    }
    notifier_->setEnabled(true);
    return true;
}

void QtPollTimer::on_readable()
{
    // The tick reads the descriptor empty; until then, no more wake-ups.
    notifier_->setEnabled(false);
    const auto since_last = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - last_tick_);
    const auto into_period = since_last % period_;
    realigning_ = true;
    timer_->start(period_ - into_period);
}

}  // namespace keyharp
