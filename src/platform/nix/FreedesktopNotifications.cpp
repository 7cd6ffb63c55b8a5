// Notifications through the desktop's notification service on the session bus; the status item's
// own message when no service answers.
#include "common/BuildInfo.h"
#include "platform/NotificationSink.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
constexpr int CallTimeoutMs = 1500;

// The service plays a sound from a file: the one in the resources is copied out once.
QString soundFile(const QString& soundName)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (folder.isEmpty())
        return QString();
    const QString path = folder + QLatin1Char('/') + soundName;
    if (!QFile::exists(path)) {
        QDir().mkpath(folder);
        if (!QFile::copy(QStringLiteral(":/sounds/") + soundName, path))
            return QString();
    }
    return path;
}

// The text under the title: the subtitle, and the informative text on a line of its own when there is
// one (the service, like the status item's message, has one body).
QString notificationBody(const UserNotification& notification)
{
    QString body = notification.subtitle;
    if (notification.informativeText && !notification.informativeText->isEmpty())
        body += QLatin1Char('\n') + *notification.informativeText;
    return body;
}

// Nothing here waits for the service: a wedged one must not hold the controller. The service's
// capabilities are asked once; notifications that come before the answer wait for it, so that a body is
// escaped exactly when the service reads bodies as markup. A call that fails or is not answered in time
// goes to the status item instead.
class FreedesktopNotifications final : public NotificationSink {
public:
    FreedesktopNotifications() = default;

    ~FreedesktopNotifications() override
    {
        // The notifications of the last moments (the quit ones) still leave before the process ends:
        // what is outstanding is waited for here, each at most its call's time-out.
        if (m_capabilities && !m_capabilities->isFinished())
            m_capabilities->waitForFinished();
        if (m_capabilities && !m_markup)
            takeCapabilities();
        for (const std::unique_ptr<QDBusPendingCallWatcher>& call : m_calls) {
            if (!call->isFinished())
                call->waitForFinished();
        }
    }

    void deliver(const UserNotification& notification, QSystemTrayIcon* fallback) override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            showFallback(notification, fallback);
            return;
        }
        m_waiting.push_back(Waiting{notification, QPointer<QSystemTrayIcon>(fallback)});
        if (m_markup) {
            sendWaiting();
            return;
        }
        if (m_capabilities)
            return;
        QDBusMessage ask =
            QDBusMessage::createMethodCall(Service, Path, Service, QStringLiteral("GetCapabilities"));
        m_capabilities = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(ask, CallTimeoutMs));
        QObject::connect(m_capabilities.get(), &QDBusPendingCallWatcher::finished, &m_context,
                         [this] { takeCapabilities(); });
    }

private:
    struct Waiting {
        UserNotification notification;
        QPointer<QSystemTrayIcon> fallback;
    };

    static void showFallback(const UserNotification& notification, QSystemTrayIcon* fallback)
    {
        if (fallback && QSystemTrayIcon::supportsMessages())
            fallback->showMessage(notification.title, notificationBody(notification),
                                  QSystemTrayIcon::Information);
    }

    void takeCapabilities()
    {
        const QDBusMessage reply = m_capabilities->reply();
        const QStringList capabilities =
            reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                ? reply.arguments().constFirst().toStringList()
                : QStringList();
        m_markup = capabilities.contains(QStringLiteral("body-markup"));
        sendWaiting();
    }

    void sendWaiting()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        for (const Waiting& waiting : std::exchange(m_waiting, {})) {
            const UserNotification& notification = waiting.notification;
            QString body = notificationBody(notification);
            // A service that reads markup would take a folder named "<b>x</b>" or "a &amp; b" for markup.
            if (*m_markup)
                body = body.toHtmlEscaped();
            QVariantMap hints;
            hints.insert(QStringLiteral("desktop-entry"), DesktopEntryName);
            if (const QString sound = soundFile(notification.soundName); !sound.isEmpty())
                hints.insert(QStringLiteral("sound-file"), sound);
            QDBusMessage call =
                QDBusMessage::createMethodCall(Service, Path, Service, QStringLiteral("Notify"));
            call << ApplicationName << 0u << QStringLiteral("tolvane") << notification.title << body
                 << QStringList() << hints << -1;
            auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, CallTimeoutMs));
            QDBusPendingCallWatcher* raw = watcher.get();
            QObject::connect(raw, &QDBusPendingCallWatcher::finished, &m_context, [this, raw, waiting] {
                if (raw->isError())
                    showFallback(waiting.notification, waiting.fallback.data());
                forget(raw);
            });
            m_calls.push_back(std::move(watcher));
        }
    }

    void forget(QDBusPendingCallWatcher* call)
    {
        for (auto it = m_calls.begin(); it != m_calls.end(); ++it) {
            if (it->get() == call) {
                it->release()->deleteLater();
                m_calls.erase(it);
                return;
            }
        }
    }

    QObject m_context;
    std::unique_ptr<QDBusPendingCallWatcher> m_capabilities;
    std::optional<bool> m_markup;
    std::vector<Waiting> m_waiting;
    std::vector<std::unique_ptr<QDBusPendingCallWatcher>> m_calls;
};

} // namespace

std::unique_ptr<NotificationSink> makeNotificationSink()
{
    return std::make_unique<FreedesktopNotifications>();
}

} // namespace tolvane
