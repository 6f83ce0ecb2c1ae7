#include "app/notify_qt.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>

namespace keyharp {

void notify_cannot_read_keyboards()
{
    static bool told = false;
    if (told)
        return;
    told = true;

    const QString summary = QStringLiteral("Keyharp cannot read the keyboard");
    const QString body = QStringLiteral(
        "Keys are heard only while an X11 window has the focus. To play whichever window "
        "has the focus, let your user read the keyboards (a udev rule, or the input group): "
        "see the section Wayland in Keyharp's README.");
    std::fprintf(stderr, "keyharp: %s. %s\n", qPrintable(summary), qPrintable(body));

    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    notify << QStringLiteral("Keyharp") << 0u << QStringLiteral("keyharp") << summary << body
           << QStringList() << QVariantMap() << -1;
    // Sent without waiting: a desktop without the service must not hold up the start.
    QDBusConnection::sessionBus().call(notify, QDBus::NoBlock);
}

}  // namespace keyharp
