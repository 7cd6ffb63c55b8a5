// The process entry point: the application, the host, the controller, then the main event loop.
#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/Desktop.h"
#include "app/Messages.h"
#include "common/BuildInfo.h"
#include "platform/NotificationSink.h"
#include "platform/QtHost.h"
#include "platform/Reopen.h"
#include "platform/SystemLog.h"
#include "platform/TerminationSignals.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QTimer>

namespace {

// A launch that does not become the controller says why, in the log and as a notification, and ends.
int endWithout(const tolvane::UserText& message, const QString& detail)
{
    tolvane::writeSystemLog(message.english());
    if (!detail.isEmpty())
        tolvane::writeSystemLog(detail);
    tolvane::UserNotification notification;
    notification.title = tolvane::NotificationTitle;
    notification.subtitle = message.shown();
    notification.informativeText = QString();
    notification.soundName = tolvane::NotificationSoundName;
    // The sink sees the notification out before it goes.
    tolvane::makeNotificationSink()->deliver(notification, nullptr);
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication::setOrganizationName(tolvane::ApplicationName);
    QApplication::setOrganizationDomain(tolvane::qtNamesOfDomain(tolvane::ApplicationId).first);
    QApplication::setApplicationName(tolvane::ApplicationName);
    QApplication::setApplicationVersion(tolvane::ControllerVersion);

    // The command line is answered before anything else starts, the hand-over to a running controller
    // included: --help and --version first without a display, so that they work from any terminal.
    if (argc > 1) {
        QCoreApplication beforeDisplay(argc, argv);
        tolvane::installTranslations(beforeDisplay);
        if (const std::optional<int> status = tolvane::answerCommandLine(tolvane::CommandLineStage::BeforeQt))
            return *status;
    }
    QApplication application(argc, argv);
    tolvane::installTranslations(application);
    // Qt has taken its own options (-platform, -display, ...); what remains must be the controller's.
    if (const std::optional<int> status = tolvane::answerCommandLine(tolvane::CommandLineStage::AfterQt))
        return *status;
    // The controller lives in the status bar: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    tolvane::settleIntoDesktop();

    // One controller per user: the first launch holds a lock for its whole life; opening the controller
    // again while it runs reopens the running one, and a launch that cannot be sure never becomes a
    // second controller.
    const std::unique_ptr<tolvane::ReopenSource> reopen = tolvane::makeReopenSource();
    switch (reopen->claim()) {
    case tolvane::LaunchRole::Controller:
        break;
    case tolvane::LaunchRole::HandedOver:
        return 0;
    case tolvane::LaunchRole::NoAnswer:
        return endWithout(QT_TRANSLATE_NOOP("Tolvane", "Tolvane is already running but does not answer"),
                          reopen->failure());
    case tolvane::LaunchRole::CannotTell:
        return endWithout(QT_TRANSLATE_NOOP("Tolvane",
                                            "Tolvane cannot start: it cannot make sure that it is the only "
                                            "Tolvane running for you."),
                          reopen->failure());
    }

    tolvane::quitOnTerminationSignals();
    tolvane::QtHost host;
    tolvane::ScopedHost installed(host);

    tolvane::AppDelegate controller;
    controller.loadInterface();
    controller.applicationWillFinishLaunching();
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &controller,
                     &tolvane::AppDelegate::applicationWillTerminate);
    reopen->listen([&controller] { controller.reopen(); });
    QTimer::singleShot(0, &controller, &tolvane::AppDelegate::applicationDidFinishLaunching);
    return QApplication::exec();
}
