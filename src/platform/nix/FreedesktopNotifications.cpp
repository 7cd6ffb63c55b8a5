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
#include <functional>
#include <map>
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

// What the service says when the user chose an action of a notification. The service emits it to every
// listener; the sink acts only on its own notifications.
class ServiceSignals : public QObject {
    Q_OBJECT
public:
    std::function<void(uint id, const QString& key)> onAction;

public slots:
    void actionInvoked(uint id, const QString& key)
    {
        if (onAction)
            onAction(id, key);
    }
};

// Nothing here waits for the service: a wedged one must not hold the controller. The service's
// capabilities are asked once; notifications that come before the answer wait for it, so that a body is
// escaped exactly when the service reads bodies as markup, and an action is offered only where the
// service shows actions. A call that fails or is not answered in time goes to the status item instead,
// where a click on the message does what the action would.
class FreedesktopNotifications final : public NotificationSink {
public:
    FreedesktopNotifications()
    {
        m_signals.onAction = [this](uint id, const QString& key) { invoke(id, key); };
    }

    ~FreedesktopNotifications() override
    {
        // The notifications of the last moments (the quit ones) still leave before the process ends:
        // what is outstanding is waited for here, each at most its call's time-out.
        if (m_capabilities && !m_capabilities->isFinished())
            m_capabilities->waitForFinished();
        if (m_capabilities && !m_capable)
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
        if (m_capable) {
            sendWaiting();
            return;
        }
        if (m_capabilities)
            return;
        // The user's choices come as signals; heard from the first notification on.
        bus.connect(Service, Path, Service, QStringLiteral("ActionInvoked"), &m_signals,
                    SLOT(actionInvoked(uint, QString)));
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

    struct Capabilities {
        bool markup = false;
        bool actions = false;
    };

    // The status item's message has no buttons: a click on the message does what the action does. The
    // latest message replaces the one before, and so does its action.
    void showFallback(const UserNotification& notification, QSystemTrayIcon* fallback)
    {
        if (!fallback || !QSystemTrayIcon::supportsMessages())
            return;
        if (fallback != m_clickable) {
            m_clickable = fallback;
            QObject::connect(fallback, &QSystemTrayIcon::messageClicked, &m_context, [this, fallback] {
                if (fallback == m_clickable && m_fallbackAction)
                    m_fallbackAction();
            });
        }
        m_fallbackAction = notification.action ? notification.action->invoked : nullptr;
        fallback->showMessage(notification.title, notificationBody(notification),
                              QSystemTrayIcon::Information);
    }

    void invoke(uint id, const QString& key)
    {
        const auto found = m_actions.find(id);
        if (found == m_actions.end() || found->second.key != key)
            return;
        // Called from the service's signal, on the main thread; the action may notify again.
        const std::function<void()> invoked = found->second.invoked;
        if (invoked)
            invoked();
    }

    void takeCapabilities()
    {
        const QDBusMessage reply = m_capabilities->reply();
        const QStringList capabilities =
            reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                ? reply.arguments().constFirst().toStringList()
                : QStringList();
        m_capable = Capabilities{capabilities.contains(QStringLiteral("body-markup")),
                                 capabilities.contains(QStringLiteral("actions"))};
        sendWaiting();
    }

    void sendWaiting()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        for (const Waiting& waiting : std::exchange(m_waiting, {})) {
            const UserNotification& notification = waiting.notification;
            QString body = notificationBody(notification);
            // A service that reads markup would take a folder named "<b>x</b>" or "a &amp; b" for markup.
            if (m_capable->markup)
                body = body.toHtmlEscaped();
            // Offered only where the service shows actions; elsewhere the notification is the same
            // without them.
            QStringList actions;
            if (notification.action && m_capable->actions)
                actions << notification.action->key << notification.action->label;
            QVariantMap hints;
            hints.insert(QStringLiteral("desktop-entry"), DesktopEntryName);
            if (const QString sound = soundFile(notification.soundName); !sound.isEmpty())
                hints.insert(QStringLiteral("sound-file"), sound);
            QDBusMessage call =
                QDBusMessage::createMethodCall(Service, Path, Service, QStringLiteral("Notify"));
            call << ApplicationName << 0u << QStringLiteral("tolvane") << notification.title << body
                 << actions << hints << -1;
            auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, CallTimeoutMs));
            QDBusPendingCallWatcher* raw = watcher.get();
            const bool offered = !actions.isEmpty();
            QObject::connect(raw, &QDBusPendingCallWatcher::finished, &m_context,
                             [this, raw, waiting, offered] {
                                 if (raw->isError()) {
                                     showFallback(waiting.notification, waiting.fallback.data());
                                 } else if (offered) {
                                     // The service names the notification by the number it answers; its
                                     // actions are kept until the service says it is closed, a bounded few at
                                     // most.
                                     const QDBusPendingReply<uint> reply = *raw;
                                     if (reply.isValid())
                                         remember(reply.value(), *waiting.notification.action);
                                 }
                                 forget(raw);
                             });
            m_calls.push_back(std::move(watcher));
        }
    }

    void remember(uint id, const NotificationAction& action)
    {
        constexpr std::size_t KeptActions = 32;
        if (m_actions.size() >= KeptActions)
            m_actions.erase(m_actions.begin()); // the oldest: the service numbers upwards
        m_actions[id] = action;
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
    ServiceSignals m_signals;
    std::unique_ptr<QDBusPendingCallWatcher> m_capabilities;
    std::optional<Capabilities> m_capable;
    std::map<uint, NotificationAction> m_actions;
    QPointer<QSystemTrayIcon> m_clickable;
    std::function<void()> m_fallbackAction;
    std::vector<Waiting> m_waiting;
    std::vector<std::unique_ptr<QDBusPendingCallWatcher>> m_calls;
};

} // namespace

std::unique_ptr<NotificationSink> makeNotificationSink()
{
    return std::make_unique<FreedesktopNotifications>();
}

} // namespace tolvane

#include "FreedesktopNotifications.moc"
