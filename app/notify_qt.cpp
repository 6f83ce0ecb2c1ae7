#include "app/notify_qt.h"

#include "i18n/texts.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>

namespace keyharp {
namespace {

QString utf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void send(const std::string& summary, const std::string& body)
{
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    notify << QStringLiteral("Keyharp") << 0u << QStringLiteral("keyharp") << utf8(summary) << utf8(body)
           << QStringList() << QVariantMap() << -1;
    // Sent without waiting: a desktop without the service must not hold up the start.
    QDBusConnection::sessionBus().call(notify, QDBus::NoBlock);
}

}  // namespace

void notify_cannot_read_keyboards(bool wayland_session)
{
    static bool told = false;
    if (told)
        return;
    told = true;

    const std::string summary(i18n::text(i18n::Text::notify_summary));
    const std::string body(
        i18n::text(wayland_session ? i18n::Text::notify_body : i18n::Text::notify_body_x11));
    // Heading and text joined as the language joins two sentences.
    const std::string line = i18n::filled(i18n::text(i18n::Text::notify_line), {summary, body});
    std::fprintf(stderr, "%s\n", line.c_str());
    send(summary, body);
}

void notify_desktop(std::string summary, std::string body)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    // Queued: the session bus connection belongs to the main thread.
    QMetaObject::invokeMethod(
        application, [summary = std::move(summary), body = std::move(body)] { send(summary, body); },
        Qt::QueuedConnection);
}

}  // namespace keyharp
