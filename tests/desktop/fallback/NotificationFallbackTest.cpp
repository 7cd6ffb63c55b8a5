// A desktop without a notification service: the controller's notifications go to the tray icon's own
// message, which Qt draws as a balloon beside the icon on an XEmbed tray, and the user reads them there.
// run-fallback-test.sh makes that desktop: a session bus on which nothing answers for notifications
// and nothing can be activated, a virtual display and a tray. The real host, its real notification
// sink and the real tray icon are used; the test reads the balloon the user would see.
#include "Printing.h"
#include "app/Messages.h"
#include "platform/QtHost.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>

namespace tolvane::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const QString NotificationService = QStringLiteral("org.freedesktop.Notifications");

bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// The texts of every balloon on screen, one list a balloon (its icon's empty label left out).
std::vector<QStringList> balloonsOnScreen()
{
    std::vector<QStringList> balloons;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || qstrcmp(window->metaObject()->className(), "QBalloonTip") != 0)
            continue;
        QStringList texts;
        for (const QLabel* label : window->findChildren<QLabel*>()) {
            if (!label->text().isEmpty())
                texts.append(label->text());
        }
        balloons.push_back(texts);
    }
    return balloons;
}

class NotificationFallbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs a virtual display with a tray; run it through run-fallback-test.sh";
        QDBusConnection bus = QDBusConnection::sessionBus();
        ASSERT_TRUE(bus.isConnected()) << "no session bus";
        ASSERT_FALSE(bus.interface()->isServiceRegistered(NotificationService).value())
            << "a notification service is on the bus; this test needs a desktop without one";
        ASSERT_TRUE(waitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); })) << "no tray came";

        QPixmap mark(22, 22);
        mark.fill(Qt::darkGreen);
        icon.setIcon(QIcon(mark));
        icon.show();
        ASSERT_TRUE(waitFor([this] { return icon.geometry().isValid() && !icon.geometry().isEmpty(); }))
            << "the tray did not take the icon";
        host.setNotificationFallback(&icon);
    }

    QtHost host;
    ScopedHost installed{host};
    QSystemTrayIcon icon;
};

TEST_F(NotificationFallbackTest, WithoutAServiceTheTrayIconShowsEachNotification)
{
    struct Row {
        const char* name;
        QString subtitle;
        std::optional<QString> informativeText;
        QString body; // what the balloon shows under the title
    };
    const Row rows[] = {
        {"SubtitleOnly", QStringLiteral("Stopped"), std::nullopt, QStringLiteral("Stopped")},
        {"WithInformativeText", QStringLiteral("Running, you can now click on 'Open in Browser' menu."),
         QStringLiteral("Data folder: /home/user/.tolvane"),
         QStringLiteral(
             "Running, you can now click on 'Open in Browser' menu.\nData folder: /home/user/.tolvane")},
        {"EmptyInformativeText", QStringLiteral("Stopping"), QString(), QStringLiteral("Stopping")},
    };
    ASSERT_THAT(balloonsOnScreen(), IsEmpty());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        showNotification(row.subtitle, row.informativeText);
        // A later notification replaces the balloon of the one before: one balloon, the latest text.
        EXPECT_TRUE(waitFor([&] {
            const std::vector<QStringList> balloons = balloonsOnScreen();
            return balloons.size() == 1 && balloons.front().contains(row.body);
        })) << "no balloon with the notification's text came";
        EXPECT_THAT(balloonsOnScreen(), ElementsAre(ElementsAre(NotificationTitle, row.body)));
    }
}

// The balloon has no buttons: a click on it does what the notification's action does, for the latest
// balloon only. The click is a real one, through the display server.
TEST_F(NotificationFallbackTest, AClickOnTheBalloonRunsTheNotificationsAction)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (Debian package: xdotool)";
    struct Row {
        const char* name;
        bool withAction;
        int expectedRuns;
    };
    const Row rows[] = {{"WithAction", true, 1}, {"WithoutAction", false, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int runs = 0;
        std::optional<NotificationAction> action;
        if (row.withAction)
            action = NotificationAction{QStringLiteral("show-log"), QStringLiteral("Show Log"),
                                        [&runs] { ++runs; }};
        // An earlier balloon with an action is replaced: its action goes with it.
        int replacedRuns = 0;
        showNotification(QStringLiteral("Stopped"), QString(),
                         NotificationAction{QStringLiteral("show-log"), QStringLiteral("Show Log"),
                                            [&replacedRuns] { ++replacedRuns; }});
        showNotification(QStringLiteral("Tolvane failed to start."), QString(), action);
        QWidget* balloon = nullptr;
        ASSERT_TRUE(waitFor([&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window->isVisible() && qstrcmp(window->metaObject()->className(), "QBalloonTip") == 0 &&
                    balloonsOnScreen().size() == 1 &&
                    balloonsOnScreen().front().contains(QStringLiteral("Tolvane failed to start.")))
                    balloon = window;
            }
            return balloon != nullptr;
        })) << "no balloon came";
        const QPoint centre = balloon->geometry().center();
        QProcess click;
        click.start(QStringLiteral("xdotool"),
                    {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                     QStringLiteral("click"), QStringLiteral("1")});
        ASSERT_TRUE(click.waitForFinished(10000));
        ASSERT_EQ(click.exitCode(), 0) << click.readAllStandardError().toStdString();
        // The balloon closes and tells of the click in the one handling of the press.
        EXPECT_TRUE(waitFor([&] { return balloonsOnScreen().empty(); }))
            << "the click did not reach the balloon";
        EXPECT_EQ(runs, row.expectedRuns);
        EXPECT_EQ(replacedRuns, 0);
    }
}

const QString StandInConnection = QStringLiteral("stand-in notification service");

// A notification service of the test's own, on a connection and a thread of its own, so that it answers
// whatever the controller's main thread is doing. It says whether it reads bodies as markup, records
// every body, and answers a notification at once, only when told to, or never.
class StandInService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    enum class Answer { AtOnce, WhenTold, Never };
    StandInService(bool markup, Answer answer) : m_markup(markup), m_answer(answer) {}

    QStringList bodies() const
    {
        const std::lock_guard lock(m_mutex);
        return m_bodies;
    }
    // From now on it answers, what it holds first; called from any thread.
    void answerFromNowOn()
    {
        QMetaObject::invokeMethod(this, [this] {
            m_told = true;
            for (const QDBusMessage& held : std::exchange(m_held, {})) {
                QDBusConnection(StandInConnection).send(held.createReply(++m_id));
                m_answered = true;
            }
        });
    }
    bool answered() const { return m_answered; }

public slots:
    QStringList GetCapabilities()
    {
        return m_markup ? QStringList{QStringLiteral("body"), QStringLiteral("body-markup")}
                        : QStringList{QStringLiteral("body")};
    }
    uint Notify(const QString&, uint, const QString&, const QString&, const QString& body, const QStringList&,
                const QVariantMap&, int)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_bodies.append(body);
        }
        if (m_answer == Answer::AtOnce || (m_answer == Answer::WhenTold && m_told)) {
            m_answered = true;
            return ++m_id;
        }
        setDelayedReply(true);
        if (m_answer == Answer::WhenTold)
            m_held.append(message());
        return 0;
    }

private:
    bool m_markup;
    Answer m_answer;
    mutable std::mutex m_mutex;
    QStringList m_bodies;
    QList<QDBusMessage> m_held;
    uint m_id = 0;
    bool m_told = false;
    std::atomic<bool> m_answered{false};
};

class NotificationServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs a virtual display with a tray; run it through run-fallback-test.sh";
        ASSERT_TRUE(waitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); })) << "no tray came";
        QPixmap mark(22, 22);
        mark.fill(Qt::darkBlue);
        icon.setIcon(QIcon(mark));
        icon.show();
        ASSERT_TRUE(waitFor([this] { return icon.geometry().isValid() && !icon.geometry().isEmpty(); }));
    }
    void TearDown() override
    {
        if (service) {
            QDBusConnection own = QDBusConnection(ConnectionName);
            own.unregisterService(NotificationService);
            own.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        }
        QDBusConnection::disconnectFromBus(ConnectionName);
        thread.quit();
        thread.wait();
        service.reset();
    }
    void serve(bool markup, StandInService::Answer answer)
    {
        service = std::make_unique<StandInService>(markup, answer);
        thread.start();
        service->moveToThread(&thread);
        QDBusConnection own =
            QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), ConnectionName);
        ASSERT_TRUE(own.isConnected());
        ASSERT_TRUE(own.registerObject(QStringLiteral("/org/freedesktop/Notifications"), service.get(),
                                       QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(own.registerService(NotificationService));
        // The host is made after the service is there, as the controller starts on a running desktop.
        host = std::make_unique<QtHost>();
        installed = std::make_unique<ScopedHost>(*host);
        host->setNotificationFallback(&icon);
    }

    const QString ConnectionName = StandInConnection;
    QSystemTrayIcon icon;
    QThread thread;
    std::unique_ptr<StandInService> service;
    std::unique_ptr<QtHost> host;
    std::unique_ptr<ScopedHost> installed;
};

TEST_F(NotificationServiceTest, BodiesAreEscapedExactlyWhenTheServiceReadsMarkup)
{
    const QString subtitle =
        QStringLiteral("Setting TOLVANE_HOME environment variable to /home/u/<b>bold</b> & a &amp; b...");
    for (const bool markup : {true, false}) {
        SCOPED_TRACE(markup ? "markup" : "plain text");
        TearDown();
        serve(markup, StandInService::Answer::AtOnce);
        showNotification(subtitle, QString());
        ASSERT_TRUE(waitFor([&] { return !service->bodies().isEmpty(); }));
        EXPECT_EQ(service->bodies(),
                  QStringList{markup
                                  ? QStringLiteral("Setting TOLVANE_HOME environment variable to "
                                                   "/home/u/&lt;b&gt;bold&lt;/b&gt; &amp; a &amp;amp; b...")
                                  : subtitle});
        installed.reset();
        host.reset();
    }
}

TEST_F(NotificationServiceTest, AServiceThatAnswersOnlyOnceTheLoopHasTurnedGetsEveryNotification)
{
    serve(false, StandInService::Answer::WhenTold);
    // The service answers only after the controller's loop has run on: a controller that waited for the
    // answer would wait out the call and put the notification on the icon instead.
    showNotification(QStringLiteral("Stopping"), QString());
    QTimer::singleShot(0, [this] { service->answerFromNowOn(); });
    ASSERT_TRUE(waitFor([&] { return service->answered(); }));
    EXPECT_EQ(service->bodies(), QStringList{QStringLiteral("Stopping")});
    // Longer than a call may take: no balloon came, since the service took it.
    QDeadlineTimer past(3000);
    waitFor([&] { return past.hasExpired(); }, 5000);
    EXPECT_THAT(balloonsOnScreen(), IsEmpty());
}

TEST_F(NotificationServiceTest, AServiceThatNeverAnswersLeavesTheLoopRunningAndTheIconSpeaks)
{
    serve(false, StandInService::Answer::Never);
    bool loopRan = false;
    showNotification(QStringLiteral("Stopped"), QString());
    QTimer::singleShot(0, [&loopRan] { loopRan = true; });
    ASSERT_TRUE(waitFor([&] { return loopRan && !service->bodies().isEmpty(); }));
    // The call is outstanding and the loop runs; once the call is over, the icon shows the notification.
    EXPECT_THAT(balloonsOnScreen(), IsEmpty());
    EXPECT_TRUE(waitFor([&] { return balloonsOnScreen().size() == 1; }));
}

} // namespace
} // namespace tolvane::testing

#include "NotificationFallbackTest.moc"
