/*
 * Lets the Qt event loop watch the descriptor that show_requests_fd gives, handing each wake-up to
 * take_show_requests.
 */
#include "app/single_instance_qt.h"

#include "app/single_instance_posix.h"

#include <QSocketNotifier>

namespace keyharp {

std::unique_ptr<QSocketNotifier> watch_show_requests(SingleInstance& instance, std::function<void()> on_request)
{
    const int fd = show_requests_fd(instance);
    if (fd < 0)
        return nullptr;
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    // The notifier is also the context object, so destroying it ends the connection.
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                     [&instance, on_request = std::move(on_request)] { take_show_requests(instance, on_request); });
    return notifier;
}

}  // namespace keyharp
