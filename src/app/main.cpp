// The process entry point: the application, the host, the controller, then the main event loop.
#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/Desktop.h"
#include "common/BuildInfo.h"
#include "platform/QtHost.h"
#include "platform/Reopen.h"
#include "platform/TerminationSignals.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QTimer>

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

    // Opening the controller again while it runs reopens the running one.
    const std::unique_ptr<tolvane::ReopenSource> reopen = tolvane::makeReopenSource();
    if (reopen->handOverToRunningInstance())
        return 0;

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
