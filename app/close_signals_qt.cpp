/*
 * Turns bytes on the close-signal pipe into on_close calls made from Qt's event loop.
 */
#include "app/close_signals_qt.h"

#include "app/close_signals_posix.h"

#include <QSocketNotifier>

namespace keyharp {

std::unique_ptr<QSocketNotifier> watch_close_signals(CloseSignals& close_signals, std::function<void()> on_close)
{
    auto notifier = std::make_unique<QSocketNotifier>(close_signals.fd(), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                     [&close_signals, on_close = std::move(on_close)] {
                         // take() has to empty the pipe: left readable, it would activate the
                         // notifier again at each turn of the loop.
                         if (close_signals.take() > 0)
                             on_close();
                     });
    return notifier;
}

}  // namespace keyharp
