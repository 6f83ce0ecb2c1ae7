#include "app/notify_qt.h"

#include "i18n/texts.h"

#include <QDBusConnection>
#include <QDBusMessage>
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

}  // namespace

void notify_cannot_read_keyboards()
{
    static bool told = false;
    if (told)
        return;
    told = true;

    const QString summary = utf8(i18n::text(i18n::Text::notify_summary));
    const QString body = utf8(i18n::text(i18n::Text::notify_body));
    std::fprintf(stderr, "keyharp: %s. %s\n", summary.toUtf8().constData(), body.toUtf8().constData());

    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    notify << QStringLiteral("Keyharp") << 0u << QStringLiteral("keyharp") << summary << body
           << QStringList() << QVariantMap() << -1;
    // Sent without waiting: a desktop without the service must not hold up the start.
    QDBusConnection::sessionBus().call(notify, QDBus::NoBlock);
}

}  // namespace keyharp
